// The web build in headless Chromium, played as a player would: menus by
// mouse clicks, runs by the keyboard, highscores kept across a reload, in
// two tabs at once and through storage that fails, offline and updated.
// What the game shows is read back from the canvas: texts glyph by glyph in
// the game's own font, pictures by their pixels from the game's data. What
// it sounds is read from the page's log of the effects it started.
//
// Usage: node web_test.mjs URL OUTPUT_FOLDER SITE_FOLDER
//        node web_test.mjs PAGE_URL OUTPUT_FOLDER --measure
//        node web_test.mjs PAGE_URL OUTPUT_FOLDER --cpu
// URL serves SITE_FOLDER, which holds the page three times: game/ (its maps
// at highscore 0), game2/ (the next version: Wüste's ground offset 9 and a
// new service worker) and broken/ (its data lacks header1.bmp). With
// --measure it plays one classic run at 1920x1080 and prints the frame
// period (from the backend's clock) and the time to paint a frame instead;
// with --cpu it measures the processor time of the browser's renderer and
// GPU processes: a page that only draws a canvas of the game's size with
// requestAnimationFrame, then the game's main menu and a classic run.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [url, output, third] = process.argv.slice(2);
const measuring = third === '--measure' || third === '--cpu';
const site = measuring ? null : third;
const gameUrl = measuring ? url : new URL('game/', url).href;
const updatedUrl = new URL('game2/', url).href;
const brokenUrl = new URL('broken/', url).href;
const origin = new URL(url).origin;
const source = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const TIMEOUT_MS = 20000;
const WHITE = 0xffffff;

// The 8x16 glyphs of the game's font, as their 16 row bytes.
function readGlyphs() {
  const text = fs.readFileSync(path.join(source, 'platform/font_data.cpp'), 'utf8');
  const table = text.slice(text.indexOf('glyphs_8x16[256][16]'));
  return [...table.matchAll(/\{((?:0x[0-9a-f]{2}, ){15}0x[0-9a-f]{2})\}/g)].slice(0, 256).map((m) => m[1].split(', ').map(Number));
}

// A 24-bit BMP of the game's data as 0xRRGGBB values, rows top first.
function readPicture(name) {
  const bytes = fs.readFileSync(path.join(source, 'data', name));
  const offset = bytes.readUInt32LE(10);
  const width = bytes.readInt32LE(18);
  const height = bytes.readInt32LE(22);
  const stride = Math.ceil((width * 3) / 4) * 4;
  const pixels = [];
  for (let y = 0; y < height; y++) {
    const row = offset + (height - 1 - y) * stride;
    for (let x = 0; x < width; x++) {
      const at = row + x * 3;
      pixels.push((bytes[at + 2] << 16) | (bytes[at + 1] << 8) | bytes[at]);
    }
  }
  return {width, height, pixels};
}

const glyphs = readGlyphs();
// The effects by their numbers in the page's log (the order of platform::Sound).
const EFFECTS = ['click', 'jump', 'hit', 'level', 'lost', 'highscore', 'saved'];
const CP437 = {0x81: 'ü', 0x84: 'ä', 0x94: 'ö', 0x8e: 'Ä', 0x99: 'Ö', 0x9a: 'Ü', 0xe1: 'ß'};

// In the page: the canvas's pixels as 0xRRGGBB in a rectangle.
function canvasPixels(x, y, width, height) {
  const canvas = document.getElementById('canvas');
  const data = canvas.getContext('2d').getImageData(x, y, width, height).data;
  const pixels = new Array(width * height);
  for (let i = 0; i < pixels.length; i++) pixels[i] = (data[i * 4] << 16) | (data[i * 4 + 1] << 8) | data[i * 4 + 2];
  return pixels;
}

class Game {
  constructor(page, console) {
    this.page = page;
    this.console = console;
  }

  async size() {
    return this.page.evaluate(() => ({width: canvas.width, height: canvas.height}));
  }

  // Code page 437 codes of the `length` cells at (x, y) drawn in `colour`; -1 where no glyph fits.
  async textCodes(x, y, length, colour = WHITE) {
    const pixels = await this.page.evaluate(canvasPixels, x, y, length * 8, 16);
    const codes = [];
    for (let cell = 0; cell < length; cell++) {
      const rows = [];
      for (let row = 0; row < 16; row++) {
        let bits = 0;
        for (let column = 0; column < 8; column++) {
          if (pixels[row * length * 8 + cell * 8 + column] === colour) bits |= 0x80 >> column;
        }
        rows.push(bits);
      }
      const same = (glyph) => glyph.every((bits, row) => bits === rows[row]);
      codes.push(same(glyphs[32]) ? 32 : glyphs.findIndex(same));
    }
    return codes;
  }

  async text(x, y, length, colour = WHITE) {
    const codes = await this.textCodes(Math.floor(x), Math.floor(y), length, colour);
    return codes.map((c) => (c < 0 ? '\u25a1' : CP437[c] ?? (c >= 32 && c < 127 ? String.fromCharCode(c) : '\u25a1'))).join('').trimEnd();
  }

  // Waits until `read` gives a value that `wanted` accepts; fails with the last one.
  async until(what, read, wanted = (value) => value) {
    const end = Date.now() + TIMEOUT_MS;
    let value;
    while (Date.now() < end) {
      value = await read();
      if (wanted(value)) return value;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
    throw new Error(`${what}: still ${JSON.stringify(value)} after ${TIMEOUT_MS} ms`);
  }

  // Whether `picture` is drawn keyed with its top left corner at (x, y).
  async pictureAt(picture, x, y) {
    const pixels = await this.page.evaluate(canvasPixels, Math.floor(x), Math.floor(y), picture.width, picture.height);
    return picture.pixels.every((wanted, i) => wanted === 0xff00ff || pixels[i] === wanted);
  }

  // The y at which `picture` is drawn keyed with its left edge at x, or -1.
  async pictureY(picture, x) {
    const {height} = await this.size();
    const column = await this.page.evaluate(canvasPixels, x, 0, picture.width, height);
    const key = 0xff00ff;
    for (let y = 0; y + picture.height <= height; y++) {
      let matches = true;
      for (let i = 0; i < picture.pixels.length && matches; i += 7) {
        const wanted = picture.pixels[i];
        const px = i % picture.width;
        const py = Math.floor(i / picture.width);
        if (wanted !== key && column[(y + py) * picture.width + px] !== wanted) matches = false;
      }
      if (matches) return y;
    }
    return -1;
  }

  // A left click on a menu row whose text starts at the given offset from the screen's centre,
  // held across several of the menu's polls (ten a second when the machine keeps up).
  async clickRow(offsetX, offsetY) {
    const {width, height} = await this.size();
    const box = await this.page.evaluate(() => {
      const r = canvas.getBoundingClientRect();
      return {left: r.left, top: r.top, scale: r.width / canvas.width};
    });
    const x = box.left + (width / 2 + offsetX + 20) * box.scale;
    const y = box.top + (height / 2 + offsetY + 8) * box.scale;
    await this.page.mouse.move(x, y);
    await this.page.mouse.down();
    await new Promise((resolve) => setTimeout(resolve, 500));
    await this.page.mouse.up();
  }

  // Where the game pixel (x, y) is shown on the page, in CSS pixels: the
  // middle of its square, wherever the letterbox puts the canvas.
  async cssPoint(x, y) {
    const box = await this.page.evaluate(() => {
      const r = canvas.getBoundingClientRect();
      return {left: r.left, top: r.top, scale: r.width / canvas.width};
    });
    return {x: box.left + (x + 0.5) * box.scale, y: box.top + (y + 0.5) * box.scale};
  }

  // A finger's tap on the game pixel (x, y).
  async tapAt(x, y) {
    const point = await this.cssPoint(x, y);
    await this.page.touchscreen.tap(point.x, point.y);
  }

  // A tap on a menu row, as clickRow places it.
  async tapRow(offsetX, offsetY) {
    const {width, height} = await this.size();
    await this.tapAt(width / 2 + offsetX + 20, height / 2 + offsetY + 8);
  }

  // A finger held on the game pixel (x, y) while `meanwhile` runs.
  async hold(x, y, meanwhile) {
    const point = await this.cssPoint(x, y);
    await this.page.touchscreen.touchStart(point.x, point.y);
    try {
      await meanwhile();
    } finally {
      await this.page.touchscreen.touchEnd();
    }
  }

  async menuRow(offsetX, offsetY, length) {
    const {width, height} = await this.size();
    return this.text(width / 2 + offsetX, height / 2 + offsetY, length);
  }

  async waitForMenu(rows) {
    for (const [text, offsetX, offsetY] of rows) {
      await this.until(`menu row "${text}"`, () => this.menuRow(offsetX, offsetY, text.length), (t) => t === text);
    }
  }

  // The run's status line: level, points, speed, lives.
  async status() {
    const line = await this.text(10, 10, 48);
    const m = /^Level: (\d+)  Punkte: (\d+)  Speed: (\d+) Leben: (\d+)$/.exec(line);
    return m ? {level: +m[1], score: +m[2], speed: +m[3], lives: +m[4]} : line;
  }

  // The run's highscore line, right-aligned at 14 px per character.
  async highscoreLine() {
    const {width} = await this.size();
    for (let length = 14; length * 14 <= width && length < 80; length++) {
      const line = await this.text(width - 14 * length, 10, length);
      if (line.length === length && /^Highscore: \d+ by [^\u25a1]*$/.test(line)) return line;
    }
    return '';
  }

  // The effects the page has started so far, by name.
  async effects() {
    const started = await this.page.evaluate(() => Module.tandrel.started.map(([, effect]) => effect));
    return started.map((effect) => EFFECTS[effect]);
  }

  // Waits until `effect` has been started `times` times in all.
  async heard(effect, times) {
    const count = (effects) => effects.filter((e) => e === effect).length;
    await this.until(`${times} ${effect} effects`, () => this.effects(), (effects) => count(effects) === times);
  }

  // A key the US layout lacks, as a German keyboard sends it.
  async typeCharacter(character, code) {
    const session = await this.page.createCDPSession();
    await session.send('Input.dispatchKeyEvent', {type: 'keyDown', key: character, code, text: character});
    await session.send('Input.dispatchKeyEvent', {type: 'keyUp', key: character, code});
    await session.detach();
  }
}

const MAIN_MENU = [['Modus:', -200, -300], ['Klassisch', -200, -280], ['Free (Beta)', -200, -260]];
const MAP_MENU_TITLE = ['Map:', -200, -300];
const WUESTE = {mode: MAIN_MENU[1], map: ['Wüste', -200, -280], file: 'maps/desert/map.def'};
const STADT = {mode: MAIN_MENU[1], map: ['Stadt', -200, -260], file: 'maps/city/map.def'};
const SKY = {mode: MAIN_MENU[2], map: ['Sky', -200, -280], file: 'maps/sky/map.def'};
const VIEWPORT = {width: 1280, height: 800};
let desertGround = -1;  // how far above the game's foot a classic run on Wüste put the runner's top, for the updated map

const MODES = [
  {
    name: 'classic run on Wüste, jumping with the space bar',
    ...WUESTE,
    player: 'Jürgen',
    // Space: the runner leaves the ground in its jumping picture.
    async move(game) {
      const runner = readPicture('maps/desert/runner.bmp');
      const jumping = readPicture('maps/desert/runnerjump.bmp');
      const ground = await game.until('the runner on the ground', () => game.pictureY(runner, 200), (y) => y >= 0);
      desertGround = (await game.size()).height - ground;
      await game.page.keyboard.down(' ');
      await game.until('the runner in a jump', () => game.pictureY(jumping, 200), (y) => y >= 0 && y < ground - 20);
      await game.heard('jump', 1);
      await game.page.keyboard.up(' ');
      await game.until('the runner back on the ground', () => game.pictureY(runner, 200), (y) => y === ground);
    },
  },
  {
    name: 'free run on Sky, flying with the arrow keys',
    ...SKY,
    player: 'Ada',
    // Up lifts the runner, Down lowers it again.
    async move(game) {
      const flyer = readPicture('maps/sky/char.bmp');
      const start = await game.until('the flyer', () => game.pictureY(flyer, 200), (y) => y >= 0);
      await game.page.keyboard.down('ArrowUp');
      const high = await game.until('the flyer risen', () => game.pictureY(flyer, 200), (y) => y >= 0 && y < start - 40);
      await game.page.keyboard.up('ArrowUp');
      await game.page.keyboard.down('ArrowDown');
      await game.until('the flyer sunk', () => game.pictureY(flyer, 200), (y) => y > high + 20);
      await game.page.keyboard.up('ArrowDown');
    },
  },
];

// A page of the game in `where` (a browser or one of its contexts, whose
// storage is its own); `beforePage` runs in the page before its scripts.
async function openGame(where, viewport = VIEWPORT, address = gameUrl, beforePage = null) {
  const page = await where.newPage();
  await page.setViewport(viewport);
  if (beforePage) await page.evaluateOnNewDocument(beforePage);
  const lines = [];
  page.on('console', (message) => {
    // Chromium's advice on the test's own reads of the canvas is no output of the page.
    if (!message.text().includes('willReadFrequently')) lines.push(`${message.type()}: ${message.text()}`);
  });
  page.on('pageerror', (error) => lines.push(`page error: ${error.message}`));
  await page.goto(address);
  return new Game(page, lines);
}

// The main menu: its rows, and the banner in either of its blinking pictures.
async function waitForMainMenu(game) {
  await game.waitForMenu(MAIN_MENU);
  const {width} = await game.size();
  const banners = ['header1.bmp', 'header2.bmp'].map(readPicture);
  const shown = async () => (await Promise.all(banners.map((b) => game.pictureAt(b, width / 2 - 150, 10)))).some(Boolean);
  await game.until('the banner', shown);
}

async function startRun(game, mode) {
  await waitForMainMenu(game);
  await game.clickRow(mode.mode[1], mode.mode[2]);
  await game.waitForMenu([MAP_MENU_TITLE, mode.map]);
  await game.clickRow(mode.map[1], mode.map[2]);
  return game.until('the status line', () => game.status(), (s) => typeof s === 'object');
}

// The effects of a run started from the main menu: a click for each of the two rows.
async function startHeardRun(game, mode) {
  const status = await startRun(game, mode);
  await game.heard('click', 2);
  const state = await game.page.evaluate(() => Module.tandrel.audio?.state);
  if (state !== 'running') throw new Error(`the page's audio after the first click: ${state}`);
  return status;
}

// From a map menu back to the main menu by its "Zurück".
async function backToMainMenu(game) {
  await game.clickRow(-300, -350);
  await waitForMainMenu(game);
}

// After `points` points, Escape and the name typed at the game-over screen (not yet Enter).
async function enterName(game, player, points = 1) {
  await game.until(`${points} points scored`, () => game.status(), (s) => s.score >= points);
  await game.page.keyboard.press('Escape');
  const {width, height} = await game.size();
  const prompt = 'You lost, please enter your name: ';
  await game.until('the name entry', () => game.text(width / 2 - 100, height / 2, prompt.length), (t) => t === prompt.trimEnd());
  for (const character of player) {
    if (character === 'ü') await game.typeCharacter('ü', 'BracketLeft');
    else await game.page.keyboard.type(character);
  }
  const shifted = width / 2 - 100 - 4 * player.length;
  await game.until('the typed name', () => game.text(shifted, height / 2, prompt.length + player.length),
    (t) => t === prompt + player);
}

// One mode from the main menu to a saved highscore, and after a reload
// that highscore in the next run, whose Escape ends with "you lost.".
async function playMode(browser, mode) {
  let game = await openGame(browser, {width: 1280, height: 800});
  try {
    const first = await startHeardRun(game, mode);
    if (first.lives !== 3 || first.level !== 1) throw new Error(`a new run's status line: ${JSON.stringify(first)}`);
    await mode.move(game);
    await game.page.screenshot({path: path.join(output, `${mode.map[0]}.png`)});
    await enterName(game, mode.player);
    await game.heard('highscore', 1);
    await save(game, mode);
    await game.heard('saved', 1);

    await game.page.reload();
    const again = await startRun(game, mode);
    const score = await highscoreOf(game, mode.player);
    if (score < 1 || again.score !== 0) throw new Error(`after the reload: highscore ${score}, status ${JSON.stringify(again)}`);
    await loseRun(game, mode);
    await game.heard('lost', 1);
    return game;
  } catch (error) {
    await fail(game, mode.name, error);
  }
}

// Enter at the name entry: the game goes on at the map menu.
async function save(game, mode) {
  await game.page.keyboard.press('Enter');
  await game.waitForMenu([MAP_MENU_TITLE, mode.map]);
}

// The run's highscore line once it names `holder`: the highscore.
async function highscoreOf(game, holder) {
  const line = await game.until(`the highscore line of ${holder}`, () => game.highscoreLine(), (l) => l.endsWith(` by ${holder}`));
  return Number(/Highscore: (\d+)/.exec(line)[1]);
}

// Escape in a run without a new highscore: "you lost.", and a key back to the map menu.
async function loseRun(game, mode) {
  const {width, height} = await game.size();
  await game.page.keyboard.press('Escape');
  await game.until('"you lost."', () => game.text(width / 2 - 300, height / 2, 9), (t) => t === 'you lost.');
  await game.page.keyboard.press('x');
  await game.waitForMenu([MAP_MENU_TITLE, mode.map]);
}

// The copy of a file that the page's origin stored, as text (code page 437
// as far as the names here need it), or null.
async function stored(page, key) {
  const bytes = await page.evaluate((key) => new Promise((resolve, reject) => {
    const request = indexedDB.open('tandrel');
    request.onerror = () => reject(request.error);
    request.onsuccess = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains('files')) return resolve(null);
      const get = db.transaction('files').objectStore('files').get(key);
      get.onsuccess = () => resolve(get.result ? [...get.result] : null);
      get.onerror = () => reject(get.error);
    };
  }), key);
  return bytes && bytes.map((b) => CP437[b] ?? String.fromCharCode(b)).join('');
}

// A stored record's highscore and holder.
function holderOf(record) {
  const m = /^-?\d+,(\d+),"([^"]*)",/.exec(record ?? '');
  return m ? {highscore: Number(m[1]), name: m[2]} : null;
}

const NOTICE = 'Highscores können in diesem Browser nicht gespeichert werden.';
async function noticeShown(game) {
  return game.page.evaluate(() => {
    const notice = document.getElementById('notice');
    return notice.hidden || notice.offsetParent === null ? '' : notice.textContent;
  });
}

async function fail(game, name, error) {
  const file = path.join(output, `${name.split(',')[0].replaceAll(' ', '-')}-failed.png`);
  await game.page.screenshot({path: file}).catch(() => {});
  console.log(`FAIL: ${name}: ${error.message}\nscreenshot: ${file}\npage console:\n  ${game.console.join('\n  ')}`);
  throw error;
}

// Escape on the main menu: the program ends with status 0 and the page says so.
async function endProgram(game) {
  try {
    await game.clickRow(-300, -350); // "Zurück"
    await waitForMainMenu(game);
    await game.page.screenshot({path: path.join(output, 'main-menu.png')});
    // Full screen for the game's screen by the button, which keeps no focus, and back by F11.
    const fullScreen = () => game.page.evaluate(() => ({
      element: document.fullscreenElement?.id ?? null,
      focus: document.activeElement?.id || document.activeElement?.tagName,
    }));
    await game.page.click('#fullscreen');
    await game.until('full screen', fullScreen, (f) => f.element === 'screen' && f.focus === 'BODY');
    await game.page.keyboard.press('F11');
    await game.until('full screen left', fullScreen, (f) => f.element === null);
    await game.page.keyboard.press('Escape');
    const end = await pageEnd(game);
    if (end.status !== '0' || !end.message.includes('Das Spiel ist beendet') || !end.message.includes('Neu starten') || end.canvasShown) {
      throw new Error(`the ended page: ${JSON.stringify(end)}`);
    }
  } catch (error) {
    await fail(game, 'Escape on the main menu', error);
  }
}

// The end a page shows: its status, message and whether the canvas is still shown.
async function pageEnd(game) {
  return game.until('the end of the program', () => game.page.evaluate(() => ({
    status: document.body.dataset.status,
    message: document.getElementById('message').innerText,
    canvasShown: !document.getElementById('canvas').hidden,
  })), (end) => end.status !== undefined);
}

// Every key of tests/keys/codes.txt, as the browser sends it, enters the
// codes the table gives: the same as the desktop's (tests/window_keys.sh).
// Pressed on the classic map menu, which reads no keys; the backend's log
// says what each key press entered.
async function keyCodes(browser) {
  const game = await openGame(browser, {width: 1280, height: 800});
  try {
    await waitForMainMenu(game);
    await game.clickRow(MAIN_MENU[1][1], MAIN_MENU[1][2]);
    await game.waitForMenu([['Map:', -200, -300], ['Wüste', -200, -280]]);
    const table = fs.readFileSync(path.join(source, 'tests/keys/codes.txt'), 'utf8').split('\n')
      .filter((line) => line && !line.startsWith('#')).map((line) => line.split('\t'));
    const MODIFIERS = {Alt: 1, Control: 2, Shift: 8};
    const session = await game.page.createCDPSession();
    const wrong = [];
    for (const [, pressed, wanted] of table) {
      const parts = pressed.split('+');
      const [code, key] = parts.pop().split(/:(.*)/s);
      const modifiers = parts.reduce((bits, name) => bits | MODIFIERS[name], 0);
      const text = [...key].length === 1 && !(modifiers & MODIFIERS.Control) ? key : undefined;
      await game.page.evaluate(() => { Module.tandrel.keys.length = 0; });
      await session.send('Input.dispatchKeyEvent', {type: 'keyDown', key, code, text, modifiers});
      await session.send('Input.dispatchKeyEvent', {type: 'keyUp', key, code, modifiers});
      const [, codes] = await game.until(`the key press ${pressed}`,
        () => game.page.evaluate((c) => Module.tandrel.keys.find(([dom]) => dom === c), code));
      const entered = codes.length ? codes.join(' ') : '-';
      if (entered !== wanted) wrong.push(`${pressed} entered ${entered}, not ${wanted}`);
    }
    await session.detach();
    if (wrong.length) throw new Error(wrong.join('; '));
    await game.page.close();
  } catch (error) {
    await fail(game, 'the key codes', error);
  }
}

// A run pauses while its window is without the focus: "game paused." shows
// and the status line stands still until the focus is back and a key comes.
async function focusPause(browser) {
  const game = await openGame(browser, {width: 1280, height: 800});
  try {
    await startRun(game, MODES[0]);
    const {width, height} = await game.size();
    await game.page.evaluate(() => window.dispatchEvent(new Event('blur')));
    await game.until('"game paused."', () => game.text(width / 2 - 100, height / 3 * 2, 12), (t) => t === 'game paused.');
    const held = JSON.stringify(await game.status());
    for (const end = Date.now() + 1500; Date.now() < end;) {
      const now = JSON.stringify(await game.status());
      if (now !== held) throw new Error(`the status line went on without the focus: ${held}, then ${now}`);
    }
    await game.page.evaluate(() => window.dispatchEvent(new Event('focus')));
    // A key in the pause's first second ends only that second; Down is a key the classic run drops.
    await game.until('the run going on after a key', async () => {
      await game.page.keyboard.press('ArrowDown');
      return JSON.stringify(await game.status()) !== held;
    });
    await game.page.close();
  } catch (error) {
    await fail(game, 'the pause without the focus', error);
  }
}

// A phone held sideways and a tablet, as Chromium emulates them: a mobile
// viewport of CSS pixels, the device's pixel ratio, touch.
const PHONE = {width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true, isLandscape: true};
const TABLET = {width: 1180, height: 820, deviceScaleFactor: 2, isMobile: true, hasTouch: true, isLandscape: true};

// The page on a touch screen: the page's controls in a column of 76 CSS
// pixels beside the game, the game's size from the rest of the page's CSS
// pixels (grown in its shape to at least 1024x720), filling it, and its
// 8x16 text at least 8 CSS pixels high.
const TOUCH_COLUMN = 76;
async function touchLayout(game, viewport, size) {
  const box = viewport.width - TOUCH_COLUMN;
  await game.until('the page laid out for a touch screen', () => game.page.evaluate(() => {
    const r = canvas.getBoundingClientRect();
    const bar = document.getElementById('bar').getBoundingClientRect();
    const visible = (id) => document.getElementById(id).offsetParent !== null;
    return {touch: document.body.classList.contains('touch'), width: canvas.width, height: canvas.height,
      left: r.left, top: r.top, cssWidth: r.width, cssHeight: r.height, column: [bar.left, bar.width],
      pause: visible('pause'), escape: visible('escape'), text: 16 * r.height / canvas.height};
  }), (shown) => shown.touch && shown.pause && shown.escape && shown.width === size.width && shown.height === size.height &&
      Math.abs(shown.cssWidth - box) <= 1 && Math.abs(shown.cssHeight - viewport.height) <= 1 && shown.column[0] >= box - 1 &&
      shown.text >= 8);
}

// The name entry on a touch screen: its text field shows with the focus;
// what the phone's keyboard puts there (words inserted, Backspace) is the
// name the game shows, code page 437's umlauts included.
async function typeOnPhone(game, name) {
  const {width, height} = await game.size();
  const prompt = 'You lost, please enter your name: ';
  await game.until('the name entry', () => game.text(width / 2 - 100, height / 2, prompt.length), (t) => t === prompt.trimEnd());
  await game.until('the name field with the focus', () => game.page.evaluate(() =>
    document.getElementById('name').offsetParent !== null && document.activeElement?.id === 'name'));
  const session = await game.page.createCDPSession();
  const [first, ...rest] = [...name];
  await session.send('Input.insertText', {text: `${first}x`});
  await game.page.keyboard.press('Backspace');
  await session.send('Input.insertText', {text: rest.join('')});
  await session.detach();
  const shifted = width / 2 - 100 - 4 * name.length;
  await game.until('the typed name', () => game.text(shifted, height / 2, prompt.length + name.length), (t) => t === prompt + name);
}

// A phone in landscape plays a classic run with touch alone: taps on the
// menu rows (the first one starts the sound), a tap jumps, a finger held
// jumps again and again, the page's Pause pauses until a tap, its "Ende"
// ends the run, and the new highscore's name comes through the text field
// and its OK. Then a run without a highscore: "you lost." until a tap.
// Upright, the phone shows the game turned to fit and asks to be turned;
// touches never scroll or zoom the page.
async function phonePlays(browser) {
  const context = await browser.createBrowserContext();
  const game = await openGame(context, PHONE);
  try {
    await waitForMainMenu(game);
    await touchLayout(game, PHONE, {width: 1418, height: 720});
    await game.page.screenshot({path: path.join(output, 'phone-main-menu.png')});
    await game.tapRow(WUESTE.mode[1], WUESTE.mode[2]);
    await game.waitForMenu([MAP_MENU_TITLE, WUESTE.map]);
    await game.tapRow(WUESTE.map[1], WUESTE.map[2]);
    await game.until('the status line', () => game.status(), (s) => typeof s === 'object');
    await game.heard('click', 2);
    const audio = await game.page.evaluate(() => Module.tandrel.audio?.state);
    if (audio !== 'running') throw new Error(`the page's audio after the first taps: ${audio}`);
    const {width, height} = await game.size();
    const runner = readPicture('maps/desert/runner.bmp');
    const jumping = readPicture('maps/desert/runnerjump.bmp');
    const ground = await game.until('the runner on the ground', () => game.pictureY(runner, 200), (y) => y >= 0);
    await game.tapAt(width / 2, height / 2);
    await game.until('the runner in a jump after a tap', () => game.pictureY(jumping, 200), (y) => y >= 0 && y < ground - 20);
    await game.heard('jump', 1);
    await game.until('the runner back on the ground', () => game.pictureY(runner, 200), (y) => y === ground);
    await game.hold(width / 4, height - 20, () => game.heard('jump', 3));
    await game.page.screenshot({path: path.join(output, 'phone-run.png')});

    await game.page.tap('#pause');
    await game.until('"game paused."', () => game.text(width / 2 - 100, height / 3 * 2, 12), (t) => t === 'game paused.');
    const held = JSON.stringify(await game.status());
    for (const end = Date.now() + 1200; Date.now() < end;) {
      if (JSON.stringify(await game.status()) !== held) throw new Error('the status line went on in the pause');
    }
    await game.until('the run going on after a tap', async () => {
      await game.tapAt(width / 2, height / 2);
      return JSON.stringify(await game.status()) !== held;
    });

    await game.until('1 point scored', () => game.status(), (s) => s.score >= 1);
    await game.page.tap('#escape');
    await typeOnPhone(game, 'Jürgen');
    await game.page.tap('#name-entry button');
    await game.waitForMenu([MAP_MENU_TITLE, WUESTE.map]);
    const record = holderOf(await stored(game.page, WUESTE.file));
    if (record?.name !== 'Jürgen' || record.highscore < 1) throw new Error(`stored: ${JSON.stringify(record)}`);
    const entry = await game.page.evaluate(() => ({field: document.getElementById('name-entry').hidden,
      focus: document.activeElement?.id, pause: document.getElementById('pause').offsetParent !== null}));
    if (!entry.field || entry.focus === 'name' || !entry.pause) throw new Error(`after the name entry: ${JSON.stringify(entry)}`);

    await game.tapRow(WUESTE.map[1], WUESTE.map[2]);
    await highscoreOf(game, 'Jürgen');
    await game.page.tap('#escape');
    await game.until('"you lost."', () => game.text(width / 2 - 300, height / 2, 9), (t) => t === 'you lost.');
    await game.tapAt(width / 2, height / 2);
    await game.waitForMenu([MAP_MENU_TITLE, WUESTE.map]);

    const swipe = await game.cssPoint(width / 2, height / 2);
    await game.page.touchscreen.touchStart(swipe.x, swipe.y);
    await game.page.touchscreen.touchMove(swipe.x - 200, swipe.y - 150);
    await game.page.touchscreen.touchEnd();
    await game.page.setViewport({...PHONE, width: PHONE.height, height: PHONE.width, isLandscape: false});
    const upright = await game.until('the hint to turn the phone', () => game.page.evaluate(() => {
      const hint = document.getElementById('turn');
      return {hint: hint.offsetParent !== null ? hint.textContent : '', width: canvas.getBoundingClientRect().width,
        scrolled: scrollX + scrollY, zoom: visualViewport.scale};
    }), (u) => u.hint !== '' && u.width <= PHONE.height - TOUCH_COLUMN);
    await game.page.screenshot({path: path.join(output, 'phone-upright.png')});
    if (upright.hint !== 'Zum Spielen das Gerät quer halten.' || upright.scrolled !== 0 || upright.zoom !== 1) {
      throw new Error(`upright: ${JSON.stringify(upright)}`);
    }
    await game.page.setViewport(PHONE);
    await game.until('the hint gone', () => game.page.evaluate(() => document.getElementById('turn').offsetParent === null));
    await touchLayout(game, PHONE, {width: 1418, height: 720});
  } catch (error) {
    await fail(game, 'a phone', error);
  } finally {
    await context.close();
  }
}

// A tablet plays a free run with touch alone: a finger held in the upper
// half lifts the flyer, one in the lower half lowers it, and the new
// highscore's name comes through the text field and the keyboard's Enter.
async function tabletPlays(browser) {
  const context = await browser.createBrowserContext();
  const game = await openGame(context, TABLET);
  try {
    await waitForMainMenu(game);
    await touchLayout(game, TABLET, {width: TABLET.width - TOUCH_COLUMN, height: TABLET.height});
    await game.tapRow(SKY.mode[1], SKY.mode[2]);
    await game.waitForMenu([MAP_MENU_TITLE, SKY.map]);
    await game.tapRow(SKY.map[1], SKY.map[2]);
    await game.until('the status line', () => game.status(), (s) => typeof s === 'object');
    const {width, height} = await game.size();
    const flyer = readPicture('maps/sky/char.bmp');
    const start = await game.until('the flyer', () => game.pictureY(flyer, 200), (y) => y >= 0);
    let high = start;
    await game.hold(width * 0.75, height / 4, async () => {
      high = await game.until('the flyer risen', () => game.pictureY(flyer, 200), (y) => y >= 0 && y < start - 40);
    });
    await game.hold(width * 0.75, height * 0.75, () =>
      game.until('the flyer sunk', () => game.pictureY(flyer, 200), (y) => y > high + 20));
    await game.page.screenshot({path: path.join(output, 'tablet-run.png')});
    await game.until('1 point scored', () => game.status(), (s) => s.score >= 1);
    await game.page.tap('#escape');
    await typeOnPhone(game, 'Ada');
    await game.page.keyboard.press('Enter');
    await game.waitForMenu([MAP_MENU_TITLE, SKY.map]);
    const record = holderOf(await stored(game.page, SKY.file));
    if (record?.name !== 'Ada' || record.highscore < 1) throw new Error(`stored: ${JSON.stringify(record)}`);
  } catch (error) {
    await fail(game, 'a tablet', error);
  } finally {
    await context.close();
  }
}

// Another tab in front of a run: its page is hidden and the run pauses at
// once, so that after seconds hidden its status line is where it was (a
// point at most, from the frame under way) and no life is lost, and the
// hidden page costs its renderer next to nothing. In front again it shows
// "game paused." and goes on after a key.
async function hiddenTab(browser) {
  const context = await browser.createBrowserContext();
  const game = await openGame(context);
  try {
    await startRun(game, MODES[0]);
    const {width, height} = await game.size();
    const before = await game.status();
    const other = await context.newPage();
    await other.bringToFront();
    await game.until('the page hidden', () => game.page.evaluate(() => document.visibilityState), (v) => v === 'hidden');
    const session = await game.page.createCDPSession();
    await session.send('Performance.enable');
    const busy = async () => (await session.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
    const started = Date.now();
    const busyBefore = await busy();
    for (const end = Date.now() + 6000; Date.now() < end;) {
      if (await game.page.evaluate(() => document.visibilityState) !== 'hidden') throw new Error('the page was shown');
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    const share = (await busy() - busyBefore) / ((Date.now() - started) / 1000);
    await game.page.bringToFront();
    await game.until('"game paused."', () => game.text(width / 2 - 100, height / 3 * 2, 12), (t) => t === 'game paused.');
    const after = await game.status();
    if (after.lives !== before.lives || after.level !== before.level || after.score > before.score + 1) {
      throw new Error(`the run went on hidden: ${JSON.stringify(before)}, then ${JSON.stringify(after)}`);
    }
    if (share > 0.02) throw new Error(`the hidden page kept its renderer busy ${(share * 100).toFixed(1)} % of the time`);
    console.log(`  hidden for 6 s: the page's renderer busy ${(share * 100).toFixed(2)} % of the time`);
    await game.until('the run going on after a key', async () => {
      await game.page.keyboard.press('ArrowDown');
      return JSON.stringify(await game.status()) !== JSON.stringify(after);
    });
  } catch (error) {
    await fail(game, 'a hidden tab', error);
  } finally {
    await context.close();
  }
}

// The game in a frame of a page of another site, as game portals show it:
// a click on the game gives its frame the keyboard's focus, and the keys
// reach the game (the space bar jumps) and never scroll the host page.
async function framedGame(browser) {
  const context = await browser.createBrowserContext();
  const host = await context.newPage();
  const game = new Game(host, []);
  try {
    await host.setViewport(VIEWPORT);
    fs.writeFileSync(path.join(site, 'host.html'), '<!doctype html><meta charset="utf-8"><body style="margin:0">' +
      `<p>Ein Portal</p><iframe id="game" src="${gameUrl}" style="display:block;width:1100px;height:700px;border:0"></iframe>` +
      '<div style="height:3000px"></div></body>');
    const hostUrl = new URL('host.html', url).href.replace('//127.0.0.1:', '//localhost:');
    host.on('console', (message) => game.console.push(`${message.type()}: ${message.text()}`));
    await host.goto(hostUrl);
    const frame = await (await host.$('#game')).contentFrame();
    const offset = await host.evaluate(() => {
      const r = document.getElementById('game').getBoundingClientRect();
      return {x: r.left, y: r.top};
    });
    // The frame as the page of a Game: reads in the frame, the mouse and keys of the host.
    game.page = {
      evaluate: (...args) => frame.evaluate(...args),
      keyboard: host.keyboard,
      mouse: {move: (x, y) => host.mouse.move(x + offset.x, y + offset.y), down: () => host.mouse.down(), up: () => host.mouse.up()},
      screenshot: (options) => host.screenshot(options),
    };
    await startRun(game, MODES[0]);
    const focus = await host.evaluate(() => document.activeElement?.id);
    if (focus !== 'game' || !await frame.evaluate(() => document.hasFocus())) throw new Error(`the focus is on ${focus}`);
    await MODES[0].move(game);
    for (const key of ['Space', 'ArrowDown', 'PageDown', 'End']) await host.keyboard.press(key);
    const scrolled = await host.evaluate(() => scrollY);
    if (scrolled !== 0) throw new Error(`the host page scrolled to ${scrolled}`);
    await host.screenshot({path: path.join(output, 'framed.png')});
  } catch (error) {
    await fail(game, 'a framed game', error);
  } finally {
    await context.close();
  }
}

// The PNG screenshot's pixels as 0xRRGGBB in a rectangle of device pixels,
// decoded by the page itself.
async function screenshotPixels(page, png, x, y, width, height) {
  return page.evaluate(async (base64, x, y, width, height) => {
    const image = new Image();
    image.src = `data:image/png;base64,${base64}`;
    await image.decode();
    const context = new OffscreenCanvas(width, height).getContext('2d');
    context.drawImage(image, -x, -y);
    const data = context.getImageData(0, 0, width, height).data;
    return Array.from({length: width * height}, (_, i) => (data[i * 4] << 16) | (data[i * 4 + 1] << 8) | data[i * 4 + 2]);
  }, png.toString('base64'), x, y, width, height);
}

// The main menu's "Klassisch" in screenshots at the device pixel ratios 1, 2
// and 3 of a desktop page (one game pixel per CSS pixel), and on the phone
// and the tablet: the game's text is drawn crisp, nothing but its white and
// black, each glyph row as high as the scale makes it (for a whole number
// of device pixels per game pixel, exactly the font's glyphs blown up), and
// the text at least 8 CSS pixels high.
async function pixelRatios(browser) {
  const row = 'Klassisch';
  const lit = (code) => glyphs[code].map((bits, y) => (bits ? y : -1)).filter((y) => y >= 0);
  const top = Math.min(...[...row].map((c) => lit(c.charCodeAt(0))[0]));
  const bottom = Math.max(...[...row].map((c) => lit(c.charCodeAt(0)).at(-1)));
  const views = [[1, {...VIEWPORT, deviceScaleFactor: 1}], [2, {...VIEWPORT, deviceScaleFactor: 2}],
    [3, {...VIEWPORT, deviceScaleFactor: 3}], ['phone', PHONE], ['tablet', TABLET]];
  const measured = [];
  for (const [name, viewport] of views) {
    const context = await browser.createBrowserContext();
    const game = await openGame(context, viewport);
    try {
      await waitForMainMenu(game);
      const {width, height} = await game.size();
      const ratio = viewport.deviceScaleFactor;
      const box = await game.page.evaluate(() => {
        const r = canvas.getBoundingClientRect();
        return {left: r.left, top: r.top, scale: r.height / canvas.height};
      });
      if (typeof name === 'number' && (width !== viewport.width || height !== viewport.height - 32 || box.scale !== 1)) {
        throw new Error(`a desktop page at ratio ${name}: the game ${width}x${height} at scale ${box.scale}`);
      }
      const png = await game.page.screenshot({path: path.join(output, `main-menu-ratio-${name}.png`)});
      const gx = width / 2 + MAIN_MENU[1][1];
      const gy = height / 2 + MAIN_MENU[1][2];
      const device = (v) => Math.round(v * ratio);
      const x = device(box.left + gx * box.scale);
      const y = device(box.top + gy * box.scale);
      const w = device(row.length * 8 * box.scale);
      const h = device(16 * box.scale);
      const pixels = await screenshotPixels(game.page, png, x, y, w, h);
      const blurred = pixels.filter((p) => p !== WHITE && p !== 0).length;
      const rows = [...Array(h).keys()].filter((r) => pixels.slice(r * w, (r + 1) * w).includes(WHITE));
      const text = (rows.at(-1) - rows[0] + 1) / ratio;
      const wanted = (bottom - top + 1) * box.scale;
      measured.push(`${name}: ${(16 * box.scale).toFixed(1)} CSS px a line`);
      if (blurred > 0 || Math.abs(text - wanted) > 1 / ratio + 0.01 || 16 * box.scale < 8) {
        throw new Error(`"${row}" at ${name}: ${blurred} blurred pixels, glyphs ${text} CSS px high, not ${wanted}`);
      }
      const k = ratio * box.scale;
      if (Number.isInteger(k)) {
        const wrong = pixels.filter((p, i) => {
          const column = Math.floor((i % w) / k);
          const line = Math.floor(Math.floor(i / w) / k);
          const bits = glyphs[row.charCodeAt(Math.floor(column / 8))][line];
          return (p === WHITE) !== Boolean(bits & (0x80 >> (column % 8)));
        }).length;
        if (wrong > 0) throw new Error(`"${row}" at ${name}: ${wrong} pixels not the font's glyphs blown up ${k} times`);
      }
    } catch (error) {
      await fail(game, `pixel ratio ${name}`, error);
    } finally {
      await context.close();
    }
  }
  console.log(`  the menu's text: ${measured.join(', ')}`);
}

// A desktop page whose shape changes: the game keeps its size and shape,
// letterboxed in the middle, and the mouse follows the letterbox.
async function letterbox(browser) {
  const game = await openGame(browser);
  try {
    await waitForMainMenu(game);
    const {width, height} = await game.size();
    for (const [viewport, scale, rendering] of [[{width: 1600, height: 800}, 1, 'pixelated'],
      [{width: 1000, height: 600}, 568 / 768, 'auto'], [{width: 1280, height: 1400}, 1, 'pixelated']]) {
      await game.page.setViewport(viewport);
      const box = {width: viewport.width, height: viewport.height - 32};
      await game.until(`the game letterboxed in ${viewport.width}x${viewport.height}`, () => game.page.evaluate(() => {
        const r = canvas.getBoundingClientRect();
        return {left: r.left, top: r.top - 32, width: r.width, height: r.height, rendering: canvas.style.imageRendering};
      }), (r) => Math.abs(r.width - width * scale) < 1 && Math.abs(r.height - height * scale) < 1 &&
        Math.abs(r.left - (box.width - r.width) / 2) < 1 && Math.abs(r.top - (box.height - r.height) / 2) < 1 &&
        r.rendering === rendering);
      await game.clickRow(MAIN_MENU[1][1], MAIN_MENU[1][2]);
      await game.waitForMenu([MAP_MENU_TITLE, WUESTE.map]);
      if (viewport.width === 1600) await game.page.screenshot({path: path.join(output, 'letterboxed.png')});
      await game.clickRow(-300, -350);  // "Zurück"
      await waitForMainMenu(game);
    }
  } catch (error) {
    await fail(game, 'a letterboxed page', error);
  } finally {
    await game.page.close();
  }
}

// A stand-in for the browser's gamepads (navigator.getGamepads), before the
// page's scripts: standInPad(index, buttons pressed, [stick x, stick y])
// plugs in a pad of the standard layout or changes it, unplugPad(index)
// takes it away.
function standInPads() {
  const pads = [null, null, null, null];
  navigator.getGamepads = () => pads;
  window.standInPad = (index, pressed = [], stick = [0, 0]) => {
    const buttons = Array.from({length: 17}, (_, i) => ({pressed: pressed.includes(i), touched: false, value: pressed.includes(i) ? 1 : 0}));
    pads[index] = {id: 'Stand-in pad', index, connected: true, mapping: 'standard', timestamp: performance.now(), axes: [...stick, 0, 0], buttons};
  };
  window.unplugPad = (index) => { pads[index] = null; };
}

// Gamepads through the browser's Gamepad API, as on the desktop: the stick
// moves a pointer the page shows, the south button clicks the row under
// it, and in a run jumps; Start pauses; the east button is Escape; a pad
// unplugged while its button is held lets go. A pad of another layout is
// not taken.
async function gamepads(browser) {
  const context = await browser.createBrowserContext();
  const game = await openGame(context, VIEWPORT, gameUrl, standInPads);
  const pad = (pressed, stick) => game.page.evaluate((p, s) => window.standInPad(0, p, s), pressed, stick);
  // A pad's buttons held until `done` comes true: the page looks at pads
  // about every 10 ms, and a press between two looks is not seen.
  const press = async (buttons, what, done) => {
    await pad(buttons, [0, 0]);
    await game.until(what, done);
    await pad([], [0, 0]);
  };
  // The stick pushes the pointer to the middle of a menu row; then south clicks it, and `next` shows.
  const pickRow = async ([text, offsetX, offsetY], next) => {
    const {width, height} = await game.size();
    const target = {x: width / 2 + offsetX + 20, y: height / 2 + offsetY + 8};
    // Near with the stick at rest: the pointer may move on a step after a
    // look that found it near, so the look after the stick let go decides.
    let resting = false;
    await game.until(`the pointer on "${text}"`, async () => {
      const at = await game.page.evaluate(() => {
        const pointer = document.getElementById('pointer');
        const scale = canvas.getBoundingClientRect().width / canvas.width;
        return pointer.hidden ? null : {x: (parseFloat(pointer.style.left) - canvas.offsetLeft) / scale,
          y: (parseFloat(pointer.style.top) - canvas.offsetTop) / scale};
      });
      if (!at) {
        await pad([], [0, 0.6]);  // until the pointer shows
        resting = false;
        return false;
      }
      const dx = target.x - at.x;
      const dy = target.y - at.y;
      if (Math.abs(dx) < 4 && Math.abs(dy) < 4 && resting) return true;
      const push = (d) => (Math.abs(d) < 4 ? 0 : Math.max(-1, Math.min(1, d / 60 + Math.sign(d) * 0.45)));
      resting = push(dx) === 0 && push(dy) === 0;
      await pad([], [push(dx), push(dy)]);
      return false;
    });
    // Held across several of the menu's polls, as clickRow holds the mouse's button.
    await pad([0], [0, 0]);
    await new Promise((resolve) => setTimeout(resolve, 500));
    await pad([], [0, 0]);
    await game.until(`"${text}" picked`, next);
  };
  try {
    await waitForMainMenu(game);
    await game.page.evaluate(() => {
      window.standInPad(1);
      navigator.getGamepads()[1].mapping = '';  // a pad of a layout of its own
    });
    await pad([], [0, 0]);
    const menuRow = ([text, offsetX, offsetY]) => async () => (await game.menuRow(offsetX, offsetY, text.length)) === text;
    await pickRow(MAIN_MENU[1], menuRow(WUESTE.map));
    await game.page.screenshot({path: path.join(output, 'pad-pointer.png')});
    await pickRow(WUESTE.map, async () => typeof await game.status() === 'object');
    const {width, height} = await game.size();
    const runner = readPicture('maps/desert/runner.bmp');
    const jumping = readPicture('maps/desert/runnerjump.bmp');
    const ground = await game.until('the runner on the ground', () => game.pictureY(runner, 200), (y) => y >= 0);
    const inAJump = async () => (await game.pictureY(jumping, 200)) >= 0;
    const onTheGround = async () => (await game.pictureY(runner, 200)) === ground;
    await press([0], 'the runner in a jump', inAJump);
    await game.until('the runner back on the ground', onTheGround);
    await press([9], '"game paused."', async () => (await game.text(width / 2 - 100, height / 3 * 2, 12)) === 'game paused.');
    const held = JSON.stringify(await game.status());
    // The pause takes a second's grace, which a press cuts short, then a
    // further press: south is tapped until the run goes on.
    await game.until('the run going on after south', async () => {
      await pad([0], [0, 0]);
      await new Promise((resolve) => setTimeout(resolve, 100));
      await pad([], [0, 0]);
      await new Promise((resolve) => setTimeout(resolve, 100));
      return JSON.stringify(await game.status()) !== held;
    });
    await game.until('the runner on the ground', onTheGround);
    await pad([0], [0, 0]);
    await game.until('the runner in a jump', inAJump);
    await game.page.evaluate(() => window.unplugPad(0));
    await game.until('the runner back on the ground', onTheGround);
    for (const end = Date.now() + 1500; Date.now() < end;) {
      if (await inAJump()) throw new Error('an unplugged pad still holds its button');
    }
    const prompt = 'You lost, please enter your name: ';
    await press([1], 'the end of the run', async () => (await game.text(width / 2 - 300, height / 2, 9)) === 'you lost.' ||
      (await game.text(width / 2 - 100, height / 2, prompt.length)) === prompt.trimEnd());
  } catch (error) {
    await fail(game, 'gamepads', error);
  } finally {
    await context.close();
  }
}

// A missing banner picture: the runtime error report on the page and in
// the console, with status 2.
async function missingBanner(browser) {
  const game = await openGame(browser, {width: 1280, height: 800}, brokenUrl);
  try {
    const end = await pageEnd(game);
    const report = /^\nAborting due to runtime error 2 \(file not found\) at line \d+ of main::\(\)\n\n$/;
    const shown = await game.page.evaluate(() => document.querySelector('#message pre')?.textContent);
    const logged = game.console.filter((line) => line.startsWith('error: ')).join('\n');
    if (end.status !== '2' || !report.test(shown) || !end.message.includes('Status 2') || end.canvasShown ||
        !logged.includes('Aborting due to runtime error 2 (file not found) at line')) {
      throw new Error(`the page: ${JSON.stringify(end)}, report ${JSON.stringify(shown)}`);
    }
  } catch (error) {
    await fail(game, 'a missing banner picture', error);
  }
}

// M in a map menu switches sound off: "Zurück" clicks no more, and after a
// reload the page is still silent until M switches sound on again.
async function muteKept(browser) {
  const game = await openGame(browser);
  try {
    await waitForMainMenu(game);
    await game.clickRow(MAIN_MENU[1][1], MAIN_MENU[1][2]);
    await game.waitForMenu([['Map:', -200, -300]]);
    await game.heard('click', 1);
    await game.page.keyboard.press('m');
    await game.clickRow(-300, -350); // "Zurück"
    await waitForMainMenu(game);
    await game.page.reload();
    await waitForMainMenu(game);
    await game.clickRow(MAIN_MENU[1][1], MAIN_MENU[1][2]);
    await game.waitForMenu([['Map:', -200, -300]]);
    await game.page.keyboard.press('m');
    await game.clickRow(-300, -350);
    await waitForMainMenu(game);
    await game.heard('click', 1);
    const effects = await game.effects();
    if (effects.length !== 1) throw new Error(`after the reload, muted until M: ${JSON.stringify(effects)}`);
  } catch (error) {
    await fail(game, 'M kept across a reload', error);
  } finally {
    await game.page.close();
  }
}

// A page without Web Audio: a classic run from the main menu to "you lost." plays as ever, silently.
async function noWebAudio(browser) {
  const game = await openGame(browser, VIEWPORT, gameUrl, () => {
    delete window.AudioContext;
    delete window.webkitAudioContext;
  });
  try {
    await startRun(game, {mode: MAIN_MENU[1], map: ['Wüste', -200, -280]});
    await game.page.keyboard.press('Escape');
    const {width, height} = await game.size();
    await game.until('"you lost."', () => game.text(width / 2 - 300, height / 2, 9), (t) => t === 'you lost.');
    await game.page.keyboard.press('x');
    await game.waitForMenu([['Map:', -200, -300], ['Wüste', -200, -280]]);
    const heard = await game.page.evaluate(() => ({audio: Module.tandrel.audio, started: Module.tandrel.started.length}));
    const errors = game.console.filter((line) => line.startsWith('page error') || line.startsWith('error'));
    if (heard.audio !== null || heard.started !== 0 || errors.length) {
      throw new Error(`the silent page: ${JSON.stringify(heard)}, ${errors.join('; ')}`);
    }
  } catch (error) {
    await fail(game, 'a page without Web Audio', error);
  } finally {
    await game.page.close();
  }
}

// Two pages of one browser, both open before either saves. On two maps:
// a save in one never takes away what the other stored. On one map, both at
// the name entry: the better score, saved first, stays when the other saves,
// and that page shows it from then on.
async function twoPages(browser) {
  const context = await browser.createBrowserContext();
  const first = await openGame(context);
  const second = await openGame(context);
  let game = first;
  try {
    // A page paints only while it is shown (at the display's frames).
    await waitForMainMenu(second);
    await first.page.bringToFront();
    await waitForMainMenu(first);
    await startRun(first, WUESTE);
    await enterName(first, 'Anna');
    await save(first, WUESTE);
    game = second;
    await second.page.bringToFront();
    await startRun(second, STADT);
    await enterName(second, 'Bert');
    await save(second, STADT);
    const maps = {desert: holderOf(await stored(second.page, WUESTE.file)), city: holderOf(await stored(second.page, STADT.file))};
    if (maps.desert?.name !== 'Anna' || maps.city?.name !== 'Bert') throw new Error(`two maps stored: ${JSON.stringify(maps)}`);

    for (const page of [first, second]) {
      game = page;
      await page.page.bringToFront();
      await backToMainMenu(page);
      await startRun(page, SKY);
      await enterName(page, page === first ? 'Anna' : 'Bert', page === first ? 5 : 1);
    }
    game = first;
    await first.page.bringToFront();
    await save(first, SKY);
    game = second;
    await second.page.bringToFront();
    await save(second, SKY);
    const sky = holderOf(await stored(second.page, SKY.file));
    if (sky?.name !== 'Anna' || sky.highscore < 5) throw new Error(`one map stored: ${JSON.stringify(sky)}`);
    await backToMainMenu(second);
    await startRun(second, SKY);
    const shown = await highscoreOf(second, 'Anna');
    if (shown !== sky.highscore) throw new Error(`the other page shows ${shown}, not ${sky.highscore}`);
    await loseRun(second, SKY);
  } catch (error) {
    await fail(game, 'two pages', error);
  } finally {
    await context.close();
  }
}

// A browser of its own whose settings block every site's data.
async function launchBlocking() {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tandrel-blocked-'));
  fs.mkdirSync(path.join(folder, 'Default'));
  fs.writeFileSync(path.join(folder, 'Default', 'Preferences'),
    JSON.stringify({profile: {default_content_setting_values: {cookies: 2}}}));
  const blocking = await launch(folder);
  return {browser: blocking, close: async () => {
    await blocking.close();
    fs.rmSync(folder, {recursive: true, force: true});
  }};
}

// Storage that fails: the game goes on, the highscore stays for the session
// (the next runs show it, also after the game-over screen has taken the
// file's lock again), and the page says once that highscores cannot be kept.
const STORAGE_FAILURES = [
  {
    name: 'site data blocked',
    notice: true,
    async open() {
      const blocking = await launchBlocking();
      return {game: await openGame(blocking.browser), close: blocking.close};
    },
  },
  {
    name: 'a commit the browser aborts (a full quota)',
    notice: true,
    logged: 'QuotaExceededError',
    // Chromium overrides the quota of the browser's own storage only, not a
    // separate context's: the page under another name of the host is a site
    // of its own there. (Nor does an override bite once the site has stored
    // anything, so this site starts empty.)
    address: gameUrl.replace('//127.0.0.1:', '//localhost:'),
    async open(browser) {
      const game = await openGame(browser, VIEWPORT, this.address);
      const session = await game.page.createCDPSession();
      const siteOrigin = new URL(this.address).origin;
      return {game, session, close: async () => {
        await session.send('Storage.overrideQuotaForOrigin', {origin: siteOrigin});  // the usual quota again
        await game.page.close();
      }};
    },
    async spoil(game, session) {
      await session.send('Storage.overrideQuotaForOrigin', {origin: new URL(this.address).origin, quotaSize: 1});
    },
  },
  {
    name: 'storage cleared while the page is open',
    notice: false,
    stored: true,  // the database is made anew for the save
    async open(browser) {
      const context = await browser.createBrowserContext();
      return {game: await openGame(context), close: () => context.close()};
    },
    async spoil(game) {
      const session = await game.page.createCDPSession();
      await session.send('Storage.clearDataForOrigin', {origin, storageTypes: 'all'});
    },
  },
];

async function storageFails(browser, row) {
  const {game, session, close} = await row.open(browser);
  try {
    await startRun(game, STADT);
    await enterName(game, 'Eve');
    await row.spoil?.(game, session);
    await save(game, STADT);
    for (let run = 0; run < 2; run++) {
      await backToMainMenu(game);
      await startRun(game, STADT);
      await highscoreOf(game, 'Eve');
      await loseRun(game, STADT);
    }
    const notice = await noticeShown(game);
    if (notice !== (row.notice ? NOTICE : '')) throw new Error(`the notice: "${notice}"`);
    if (row.logged && !game.console.some((line) => line.includes(row.logged))) throw new Error(`no ${row.logged} in the console`);
    const record = holderOf(await stored(game.page, STADT.file).catch(() => null));
    if (row.stored && record?.name !== 'Eve') throw new Error(`stored: ${JSON.stringify(record)}`);
    const status = await game.page.evaluate(() => document.body.dataset.status);
    if (status !== undefined) throw new Error(`the game ended with status ${status}`);
  } catch (error) {
    await fail(game, row.name, error);
  } finally {
    await close();
  }
}

// The next version of the page on the same site: Wüste's new ground offset
// reaches the player who saved on it, with the highscore and holder kept,
// in the game and in the stored record.
async function updatedMap(browser) {
  const game = await openGame(browser, VIEWPORT, updatedUrl);
  try {
    await startRun(game, WUESTE);
    await highscoreOf(game, 'Jürgen');
    const runner = readPicture('maps/desert/runner.bmp');
    const ground = await game.until('the runner on the new ground', () => game.pictureY(runner, 200), (y) => y >= 0);
    const above = (await game.size()).height - ground;
    if (desertGround < 0 || above !== desertGround - 9) throw new Error(`the runner ${above} px above the foot, before ${desertGround}`);
    await loseRun(game, WUESTE);
    const record = await stored(game.page, WUESTE.file);
    if (!/^\d+,\d+,"Jürgen",9,3,5\r\n$/.test(record ?? '')) throw new Error(`stored: ${JSON.stringify(record)}`);
  } catch (error) {
    await fail(game, 'an updated map', error);
  } finally {
    await game.page.close();
  }
}

// A highscore saved with the page before each file had its own key (the
// whole save folder in the database "/saves") is taken over once.
async function oldSaves(browser) {
  const context = await browser.createBrowserContext();
  const game = await openGame(context, VIEWPORT, `${gameUrl}manifest.webmanifest`);
  try {
    const record = fs.readFileSync(path.join(source, 'data', STADT.file), 'latin1').replace(/^(-?\d+),\d+,"[^"]*"/, '$1,7,"Oma"');
    await game.page.evaluate((key, text) => new Promise((resolve, reject) => {
      const request = indexedDB.open('/saves', 21);
      request.onupgradeneeded = () => request.result.createObjectStore('FILE_DATA').createIndex('timestamp', 'timestamp');
      request.onsuccess = () => {
        const transaction = request.result.transaction('FILE_DATA', 'readwrite');
        const contents = new Uint8Array([...text].map((c) => c.charCodeAt(0)));
        transaction.objectStore('FILE_DATA').put({timestamp: new Date(), mode: 0o100666, contents}, key);
        transaction.oncomplete = () => {
          request.result.close();
          resolve();
        };
        transaction.onabort = () => reject(transaction.error);
      };
      request.onerror = () => reject(request.error);
    }), `/saves/${STADT.file}`, record);
    await game.page.goto(gameUrl);
    await startRun(game, STADT);
    if (await highscoreOf(game, 'Oma') !== 7) throw new Error('the old highscore is not 7');
    await loseRun(game, STADT);
    const taken = holderOf(await stored(game.page, STADT.file));
    if (taken?.name !== 'Oma') throw new Error(`stored: ${JSON.stringify(taken)}`);
  } catch (error) {
    await fail(game, 'old saves', error);
  } finally {
    await context.close();
  }
}

// A plain static server of a folder, on `port` (0: any free one), that can be stopped.
async function serve(folder, port = 0) {
  const types = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.svg': 'image/svg+xml',
    '.png': 'image/png', '.webmanifest': 'application/manifest+json'};
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(folder, name.endsWith('/') ? `${name}index.html` : name);
    if (!file.startsWith(folder) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    const bytes = fs.readFileSync(file);
    response.writeHead(200, {'Content-Type': types[path.extname(file)] ?? 'application/octet-stream', 'Content-Length': bytes.length});
    response.end(bytes);
  });
  await new Promise((resolve) => server.listen(port, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    port: server.address().port,
    stop: () => new Promise((resolve) => {
      server.close(resolve);
      server.closeAllConnections();
    }),
  };
}

// After a first visit the game starts with the server stopped; when the
// server has a new version, a reload takes it in, and the next start plays it.
async function offlineAndUpdated(browser) {
  const context = await browser.createBrowserContext();
  let server = await serve(path.join(site, 'game'));
  const game = await openGame(context, VIEWPORT, server.url);
  const caches = () => game.page.evaluate(() => caches.keys());
  try {
    await waitForMainMenu(game);
    await game.until('the page kept by its service worker', () => game.page.evaluate(() => Boolean(navigator.serviceWorker.controller)));
    const [kept] = await caches();
    await server.stop();
    await game.page.reload();
    await waitForMainMenu(game);
    const port = server.port;
    server = await serve(path.join(site, 'game2'), port);
    await game.page.reload();
    await game.until('the new version kept', caches, (names) => names.length === 1 && names[0] !== kept && names[0].includes('-updated'));
    await game.page.reload();
    await waitForMainMenu(game);
    const data = await game.page.evaluate(async () => (await (await fetch('tandrel.data')).text()).includes('"Fennek",9,'));
    if (!data) throw new Error('the page plays the old data');
  } catch (error) {
    await fail(game, 'offline and updated', error);
  } finally {
    await server.stop();
    await context.close();
  }
}

// The web app manifest as Chromium reads it: no errors, installable, a full
// screen in landscape, and icons of the sizes it names.
async function manifest(browser) {
  const game = await openGame(browser);
  try {
    await waitForMainMenu(game);
    const session = await game.page.createCDPSession();
    const read = await session.send('Page.getAppManifest');
    if (read.errors.length > 0) throw new Error(`manifest errors: ${JSON.stringify(read.errors)}`);
    const {installabilityErrors} = await session.send('Page.getInstallabilityErrors');
    if (installabilityErrors.length > 0) throw new Error(`not installable: ${JSON.stringify(installabilityErrors)}`);
    const data = JSON.parse(read.data);
    if (data.name !== 'Tandrel' || data.display !== 'fullscreen' || data.orientation !== 'landscape') {
      throw new Error(`the manifest: ${read.data}`);
    }
    const pngs = data.icons.filter((icon) => icon.type === 'image/png');
    const sizes = await game.page.evaluate(async (icons) => Promise.all(icons.map(async (icon) => {
      const bytes = new DataView(await (await fetch(icon.src)).arrayBuffer());
      return `${bytes.getUint32(16)}x${bytes.getUint32(20)}`;  // the PNG header's width and height
    })), pngs);
    const named = pngs.map((icon) => icon.sizes);
    if (!named.includes('192x192') || !named.includes('512x512') || sizes.join() !== named.join()) {
      throw new Error(`icons ${named.join()}, their pictures ${sizes.join()}`);
    }
  } catch (error) {
    await fail(game, 'the manifest', error);
  } finally {
    await game.page.close();
  }
}

// The loading bar on a slow line: the bytes of tandrel.data and tandrel.wasm
// as they arrive, from none to all of them, then the game.
async function loadingBar(browser) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  const game = new Game(page, []);
  try {
    await page.setViewport(VIEWPORT);
    const session = await page.createCDPSession();
    await session.send('Network.emulateNetworkConditions', {offline: false, latency: 40, downloadThroughput: 250000, uploadThroughput: -1});
    await page.evaluateOnNewDocument(() => {
      window.loadingSeen = [];
      const look = setInterval(() => {
        const bar = document.getElementById('progress');
        const text = document.getElementById('progress-text');
        if (!bar || !text) return;
        const seen = window.loadingSeen;
        const now = [bar.max, bar.value, text.textContent];
        if (seen.length === 0 || seen[seen.length - 1][1] !== now[1] || seen[seen.length - 1][2] !== now[2]) seen.push(now);
        if (document.getElementById('loading').hidden) clearInterval(look);
      }, 10);
    });
    await page.goto(gameUrl);
    await waitForMainMenu(game);
    const seen = await page.evaluate(() => window.loadingSeen);
    const total = ['tandrel.data', 'tandrel.wasm'].reduce((sum, name) => sum + fs.statSync(path.join(site, 'game', name)).size, 0);
    const counted = seen.filter(([max]) => max === total).map(([, value]) => value);
    const between = new Set(counted.filter((value) => value > 0 && value < total));
    const kb = Math.round(total / 1000).toLocaleString('de-DE');
    const last = seen[seen.length - 1];
    if (between.size < 3 || counted.some((value, i) => i > 0 && value < counted[i - 1]) || last[1] !== total ||
        last[2] !== `Lädt … ${kb} von ${kb} KB`) {
      throw new Error(`the bar went ${JSON.stringify(seen.slice(0, 3))} ... ${JSON.stringify(last)} (${seen.length} steps, ${total} bytes)`);
    }
    await session.send('Network.emulateNetworkConditions', {offline: false, latency: 0, downloadThroughput: -1, uploadThroughput: -1});
  } catch (error) {
    await fail(game, 'the loading bar', error);
  } finally {
    await context.close();
  }
}

// A classic run at 1920x1080 for as long as its speed is 27: the periods
// between the frames' 1 ms sleeps and the paints, from the backend's log.
async function measure(browser) {
  const game = await openGame(browser, {width: 1920, height: 1080 + 32});
  await startRun(game, MODES[0]);
  const size = await game.size();
  await game.until('level 2', () => game.status(), (s) => s.level >= 2 || s.speed < 27);
  const log = await game.page.evaluate(() => ({sleeps: Module.tandrel.sleeps, paints: Module.tandrel.paints}));
  const frameSleeps = log.sleeps.filter(([, us]) => us === 1000).map(([at]) => at);
  const periods = frameSleeps.slice(1).map((at, i) => at - frameSleeps[i]).slice(10, -10);
  const paints = log.paints.slice(-periods.length);
  const middle = (values, q = 0.5) => [...values].sort((a, b) => a - b)[Math.floor(values.length * q)];
  const formula = 27 / 1500 * 1000 + 1;
  console.log(`canvas ${size.width}x${size.height}, ${periods.length} frames at speed 27`);
  console.log(`frame period: median ${middle(periods).toFixed(2)} ms, 90th percentile ${middle(periods, 0.9).toFixed(2)} ms; ` +
    `formula 27/1500 s + 1 ms = ${formula.toFixed(2)} ms; median / formula = ${(middle(periods) / formula).toFixed(3)}`);
  console.log(`painting a frame: median ${middle(paints).toFixed(2)} ms, 90th percentile ${middle(paints, 0.9).toFixed(2)} ms, ` +
    `${paints.length} paints`);
}

// The processor time (user and system, in seconds) that the renderer and
// GPU processes of `browser` have taken so far, from /proc.
function pageCpuSeconds(browser) {
  const children = new Map();
  const seconds = new Map();
  for (const name of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const parent = Number(fields[1]);
      children.set(parent, [...(children.get(parent) ?? []), Number(name)]);
      const type = /--type=(renderer|gpu-process)/.exec(fs.readFileSync(`/proc/${name}/cmdline`, 'utf8'));
      if (type) seconds.set(Number(name), [type[1], (Number(fields[11]) + Number(fields[12])) / 100]);  // ticks of 10 ms
    } catch {
      // a process that ended meanwhile
    }
  }
  const total = {renderer: 0, 'gpu-process': 0};
  const look = [browser.process().pid];
  while (look.length) {
    const pid = look.pop();
    const [type, used] = seconds.get(pid) ?? [];
    if (type) total[type] += used;
    look.push(...(children.get(pid) ?? []));
  }
  return total;
}

// The shares of one core that the page's renderer and GPU processes take over `seconds`, once `settle` seconds have passed.
async function cpuShare(browser, seconds = 8, settle = 2) {
  await new Promise((resolve) => setTimeout(resolve, settle * 1000));
  const before = pageCpuSeconds(browser);
  const start = Date.now();
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const after = pageCpuSeconds(browser);
  const elapsed = (Date.now() - start) / 1000;
  const renderer = (after.renderer - before.renderer) / elapsed;
  const gpu = (after['gpu-process'] - before['gpu-process']) / elapsed;
  return {renderer, gpu, both: renderer + gpu};
}

// A page that only draws a canvas of the game's size with requestAnimationFrame:
// every frame the whole canvas anew, alternating between two pictures.
const PLAIN_PAGE = `<!doctype html><body style="margin:0;background:#000"><canvas id="plain"></canvas><script>
  const canvas = document.getElementById('plain');
  canvas.width = innerWidth;
  canvas.height = innerHeight - 32;
  const context = canvas.getContext('2d', {alpha: false});
  const pictures = [0x40, 0xc0].map((grey) => {
    const picture = context.createImageData(canvas.width, canvas.height);
    for (let i = 0; i < picture.data.length; i += 4) picture.data.set([grey, (i >> 4) & 255, grey, 255], i);
    return picture;
  });
  let frame = 0;
  const draw = () => {
    context.putImageData(pictures[frame++ & 1], 0, 0);
    requestAnimationFrame(draw);
  };
  requestAnimationFrame(draw);
</script>`;

// The page's processor time: the plain canvas page, the game's main menu
// and a classic run on Wüste (the space bar held, so that the runner jumps
// all along and the run lasts), each alone in a browser of its own, three
// rounds one after the other; the middle of the three is the figure.
async function cpu() {
  const viewport = {width: 1920, height: 1080 + 32};
  const alone = async (play) => {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tandrel-cpu-'));
    const browser = await launch(profile);
    try {
      return await play(browser);
    } finally {
      await browser.close();
      fs.rmSync(profile, {recursive: true, force: true});
    }
  };
  const pages = [
    ['plain canvas page, requestAnimationFrame', async (browser) => {
      const page = await browser.newPage();
      await page.setViewport(viewport);
      await page.setContent(PLAIN_PAGE);
      return cpuShare(browser);
    }],
    ['main menu', async (browser) => {
      const game = await openGame(browser, viewport);
      await waitForMainMenu(game);
      return cpuShare(browser);
    }],
    ['classic run on Wüste', async (browser) => {
      const game = await openGame(browser, viewport);
      await startRun(game, MODES[0]);
      await game.page.keyboard.down(' ');
      const share = await cpuShare(browser);
      const status = await game.status();
      if (typeof status !== 'object') throw new Error(`the run did not last the measurement: ${status}`);
      return share;
    }],
  ];
  const rounds = [];
  for (let round = 0; round < 3; round++) {
    const measured = [];
    for (const [, play] of pages) measured.push(await alone(play));
    rounds.push(measured);
  }
  const size = `${viewport.width}x${viewport.height - 32}`;
  const percent = (share) => `${(share * 100).toFixed(1)} %`;
  const middle = (values) => [...values].sort((a, b) => a - b)[1];
  pages.forEach(([what], i) => {
    const both = rounds.map((measured) => measured[i].both);
    const ratios = rounds.map((measured) => measured[i].both / measured[0].both);
    console.log(`${what} (${size}): ${percent(middle(both))} of a core ` +
      `(renderer ${percent(middle(rounds.map((m) => m[i].renderer)))}, GPU process ${percent(middle(rounds.map((m) => m[i].gpu)))}), ` +
      `${middle(ratios).toFixed(2)} x the plain page (rounds: ${ratios.map((r) => r.toFixed(2)).join(', ')})`);
  });
}

function launch(profile) {
  return puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    userDataDir: profile,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tandrel-chromium-'));
const browser = await launch(profile);
let passed = 0;
let failed = 0;
try {
  if (third === '--cpu') {
    await cpu();
  } else if (measuring) {
    await measure(browser);
  } else {
    let last;  // the last mode's page, left at its map menu; the one before is closed
    for (const mode of MODES) {
      try {
        const game = await playMode(browser, mode);
        await last?.page.close();
        last = game;
        console.log(`ok: ${mode.name}`);
        passed++;
      } catch {
        failed++;
      }
    }
    const ends = [
      ['full screen and back; Escape on the main menu ends the program with status 0', () => (last ? endProgram(last) : Promise.reject())],
      ['every key enters the codes of tests/keys/codes.txt, as on the desktop', () => keyCodes(browser)],
      ['a run pauses while its window is without the focus', () => focusPause(browser)],
      ['a phone plays a classic run with touch alone to a new highscore typed through its keyboard', () => phonePlays(browser)],
      ['a tablet plays a free run with fingers held to a new highscore', () => tabletPlays(browser)],
      ['a run in a hidden tab pauses, keeps its lives and costs next to nothing', () => hiddenTab(browser)],
      ['the game in a frame of another site takes the focus and the keys, the host never scrolls', () => framedGame(browser)],
      ['crisp text at least 8 CSS pixels high at pixel ratios 1, 2, 3, on a phone and a tablet', () => pixelRatios(browser)],
      ['a page of another shape letterboxes the game, and the mouse follows', () => letterbox(browser)],
      ['gamepads: a pointer, the south button clicks and jumps, Start pauses, east ends the run, unplugged lets go', () => gamepads(browser)],
      ['a missing banner picture shows the runtime error report with status 2', () => missingBanner(browser)],
      ['two pages: saves on two maps keep both records, on one map the better one stays', () => twoPages(browser)],
      ...STORAGE_FAILURES.map((row) => [`${row.name}: the game goes on with its highscore` +
        (row.notice ? ', and the page says once that highscores cannot be kept' : ', stored anew'), () => storageFails(browser, row)]),
      ['an updated map reaches the player who saved on it', () => updatedMap(browser)],
      ['a highscore saved by an earlier version of the page is taken over', () => oldSaves(browser)],
      ['offline after the first visit, and the next version once served', () => offlineAndUpdated(browser)],
      ['the manifest: valid, installable, its icons', () => manifest(browser)],
      ['the loading bar counts the bytes as they arrive', () => loadingBar(browser)],
      ['M switches sound off, and a reload keeps it off until M again', () => muteKept(browser)],
      ['a page without Web Audio plays silently', () => noWebAudio(browser)],
    ];
    // WEB_TEST_ONLY (a regular expression) picks the checks after the modes, for a developer.
    const only = new RegExp(process.env.WEB_TEST_ONLY ?? '');
    for (const [name, check] of ends.filter(([name]) => only.test(name))) {
      try {
        await check();
        console.log(`ok: ${name}`);
        passed++;
      } catch {
        failed++;
      }
    }
  }
} finally {
  await browser.close();
  fs.rmSync(profile, {recursive: true, force: true});
}
if (!measuring) console.log(`${passed} passed, ${failed} failed`);
process.exitCode = failed === 0 ? 0 : 1;
