// main: start-up and the main menu.
#pragma once

// The program's own code: start-up, then the main menu loop, which never
// returns (Escape ends the program through end_program).
void TANDREL_MAIN();
// Start-up alone: the screen at the desktop's size, the 8x16 text, the
// banners and the window title (also for measuring programs).
void start_up();
