// The web build in headless Chromium, played as a player would: menus by
// mouse clicks, runs by the keyboard, highscores kept across a reload. What
// the game shows is read back from the canvas: texts glyph by glyph in the
// game's own font, pictures by their pixels from the game's data. What it
// sounds is read from the page's log of the effects it started.
//
// Usage: node web_test.mjs URL OUTPUT_FOLDER [BROKEN_URL | --measure]
// BROKEN_URL is a copy of the page whose data lacks header1.bmp. With
// --measure it plays one classic run at 1920x1080 and prints the frame
// period (from the backend's clock) and the time to paint a frame instead.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const [url, output, brokenUrl] = process.argv.slice(2);
const measuring = brokenUrl === '--measure';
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
const MODES = [
  {
    name: 'classic run on Wüste, jumping with the space bar',
    mode: MAIN_MENU[1],
    map: ['Wüste', -200, -280],
    player: 'Jürgen',
    // Space: the runner leaves the ground in its jumping picture.
    async move(game) {
      const runner = readPicture('maps/desert/runner.bmp');
      const jumping = readPicture('maps/desert/runnerjump.bmp');
      const ground = await game.until('the runner on the ground', () => game.pictureY(runner, 200), (y) => y >= 0);
      await game.page.keyboard.down(' ');
      await game.until('the runner in a jump', () => game.pictureY(jumping, 200), (y) => y >= 0 && y < ground - 20);
      await game.heard('jump', 1);
      await game.page.keyboard.up(' ');
      await game.until('the runner back on the ground', () => game.pictureY(runner, 200), (y) => y === ground);
    },
  },
  {
    name: 'free run on Sky, flying with the arrow keys',
    mode: MAIN_MENU[2],
    map: ['Sky', -200, -280],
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

async function openGame(browser, viewport, address = url, beforePage = null) {
  const page = await browser.newPage();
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
  await game.waitForMenu([['Map:', -200, -300], mode.map]);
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

// After the first point, Escape and the name typed at the game-over screen (not yet Enter).
async function enterName(game, player) {
  await game.until('a point scored', () => game.status(), (s) => s.score >= 1);
  await game.page.keyboard.press('Escape');
  const {width, height} = await game.size();
  const prompt = 'You lost, please enter your name: ';
  await game.until('the name entry', () => game.text(width / 2 - 100, height / 2, prompt.length), (t) => t === prompt.trimEnd());
  await game.heard('highscore', 1);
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
    await game.page.keyboard.press('Enter');
    await game.waitForMenu([['Map:', -200, -300], mode.map]);
    await game.heard('saved', 1);

    await game.page.reload();
    const again = await startRun(game, mode);
    const {width, height} = await game.size();
    const line = await game.until('the highscore line', () => game.highscoreLine(), (l) => l.endsWith(` by ${mode.player}`));
    const score = Number(/Highscore: (\d+)/.exec(line)[1]);
    if (score < 1 || again.score !== 0) throw new Error(`after the reload: "${line}", status ${JSON.stringify(again)}`);
    await game.page.keyboard.press('Escape');
    await game.until('"you lost."', () => game.text(width / 2 - 300, height / 2, 9), (t) => t === 'you lost.');
    await game.heard('lost', 1);
    await game.page.keyboard.press('x');
    await game.waitForMenu([['Map:', -200, -300], mode.map]);
    return game;
  } catch (error) {
    await fail(game, mode.name, error);
  }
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
  const game = await openGame(browser, {width: 1280, height: 800});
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
  const game = await openGame(browser, {width: 1280, height: 800}, url, () => {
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

// A highscore that the browser cannot store: the runtime error report, status 3.
async function saveNotStored(browser) {
  const game = await openGame(browser, {width: 1280, height: 800});
  try {
    await startRun(game, {mode: MAIN_MENU[1], map: ['Stadt', -200, -260]});
    await enterName(game, 'Eve');
    await game.page.evaluate(() => {
      IDBFS.getDB = (name, callback) => callback(new Error('storage refused'));
    });
    await game.page.keyboard.press('Enter');
    const end = await pageEnd(game);
    const shown = await game.page.evaluate(() => document.querySelector('#message pre')?.textContent);
    if (end.status !== '3' || !/^\nAborting due to runtime error 3 \(file I\/O error\) at line \d+ of /.test(shown)) {
      throw new Error(`the page: ${JSON.stringify(end)}, report ${JSON.stringify(shown)}`);
    }
  } catch (error) {
    await fail(game, 'a save that cannot be stored', error);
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

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tandrel-chromium-'));
const browser = await puppeteer.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  userDataDir: profile,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
let passed = 0;
let failed = 0;
try {
  if (measuring) {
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
      ['a missing banner picture shows the runtime error report with status 2', () => missingBanner(browser)],
      ['a save that the browser cannot store shows the runtime error report with status 3', () => saveNotStored(browser)],
      ['M switches sound off, and a reload keeps it off until M again', () => muteKept(browser)],
      ['a page without Web Audio plays silently', () => noWebAudio(browser)],
    ];
    for (const [name, check] of ends) {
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
