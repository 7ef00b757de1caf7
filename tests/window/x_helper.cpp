// tandrel_x_helper: what the real-window tests ask of the X server that
// xdotool cannot do without a window manager.
//
//   tandrel_x_helper close WINDOW   sends WINDOW the window manager's request
//                                   to close it (WM_DELETE_WINDOW), as a
//                                   close button or Alt+F4 does
//   tandrel_x_helper take-focus     maps a window of one pixel in the
//                                   screen's bottom right corner, gives it
//                                   the keyboard focus, prints "focused" once
//                                   it has it, and keeps it until killed
//   tandrel_x_helper pointer        prints how many pixels of the pointer's
//                                   present image can be seen (0: hidden)
//
// Exits with 1 when the display or the window cannot be had, 64 for bad usage.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int close_window(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  if (XSendEvent(display, window, False, NoEventMask, &event) == 0) return 1;
  XSync(display, False);
  return 0;
}

int take_focus(Display* display) {
  const int screen = DefaultScreen(display);
  const Window window =
      XCreateSimpleWindow(display, RootWindow(display, screen), DisplayWidth(display, screen) - 1,
                          DisplayHeight(display, screen) - 1, 1, 1, 0, 0, BlackPixel(display, screen));
  XStoreName(display, window, "focus thief");
  XSelectInput(display, window, FocusChangeMask | StructureNotifyMask);
  XMapRaised(display, window);
  for (XEvent event; XNextEvent(display, &event) == 0;) {
    if (event.type == MapNotify) XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    if (event.type == FocusIn) break;
  }
  std::puts("focused");
  std::fflush(stdout);
  for (;;) pause();
}

int pointer_pixels(Display* display) {
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (image == nullptr) return 1;
  int seen = 0;
  for (int i = 0; i < image->width * image->height; ++i) seen += (image->pixels[i] >> 24 & 0xFF) != 0;
  XFree(image);
  std::printf("%d\n", seen);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (!((command == "close" && argc == 3) || ((command == "take-focus" || command == "pointer") && argc == 2))) {
    std::fputs("usage: tandrel_x_helper close WINDOW | take-focus | pointer\n", stderr);
    return 64;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("tandrel_x_helper: no display\n", stderr);
    return 1;
  }
  int status = 0;
  if (command == "close") {
    status = close_window(display, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)));
  } else if (command == "pointer") {
    status = pointer_pixels(display);
  } else {
    status = take_focus(display);
  }
  XCloseDisplay(display);
  return status;
}
