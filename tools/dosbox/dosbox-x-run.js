#!/usr/bin/env node
// dosbox-x-run.js [-t SECONDS] [-i HDIMAGE] [-a FLOPPYIMAGE] [-d LETTER] [-c CYCLES] [-v] DIR
//
// One run of C:\RUN.BAT on the second DOS engine: the DOSBox-X core of the
// npm package `emulators` (WebAssembly, headless under Node). The options
// and DIR mean what they mean to dosbox-run.sh: C: is DIR itself, or with -i
// a partitioned FAT hard-disk image holding RUN.BAT; -a puts a floppy image
// on A:; -d LETTER (with -i) makes DIR drive LETTER: instead, which holds
// RUN.BAT (run with C:\ current). Afterwards DIR/screen.txt holds the final
// text screen (25 rows as SCRDUMP.COM saw them, trailing blank rows removed,
// LF line ends) and DIR/SCREEN.TXT the dump itself, and the files are back
// where they came from: DIR as DOS left it (files made, changed and
// deleted), the images as DOS left them.
//
// The engine works in a file system of its own in memory: DIR (or the image)
// is copied in before and out after the run. Nothing of the harness lands on
// C:: the screen dump SCRDUMP.COM and the batch files are on a drive of
// their own, Y: (X: when -d takes Y:), on the PATH. They are taken from
// DOS_BIN (default build/dos of this tree). C:\RUN.BAT runs as a copy,
// Y:\RUN.BAT, in which "SCRDUMP ..." became "Y:SCRDUMP ..." (a logger
// resident meanwhile logs it, as it logs SCRDUMP.COM on C:).
// A mount line naming a directory below DIR mounts its copy. Batch files
// that RUN.BAT calls run as they are.
//
// DIR/dosbox-x.conf is the engine's configuration, DIR/dosbox-x.log what the
// engine echoed of DOS output. -c runs the plain CPU core at a fixed cycle
// count; -v prints the echo. Exit status: 0 when the lines ran to their end,
// 124 when the time-out (default 60 s) ended them, 3 when the engine itself
// died (a WebAssembly RuntimeError: dosbox-x-run.sh runs it again), 2 on bad
// usage, 1 on any other failure.
"use strict";
const path = require("path");
const fs = require("fs");
const { execFileSync } = require("child_process");

const top = path.resolve(__dirname, "../..");
const ENGINE_CRASH = 3, TIMEOUT = 124;
const DONE_MARK = "DOSBOX-X-RUN-LINES-DONE";

function usage() {
  console.error("usage: dosbox-x-run.js [-t SECONDS] [-i HDIMAGE] [-a FLOPPYIMAGE] [-d LETTER] [-c CYCLES] [-v] DIR");
  process.exit(2);
}

const opt = { t: 60 };
const args = process.argv.slice(2);
while (args.length && /^-[tiadcv]$/.test(args[0])) {
  const k = args.shift()[1];
  if (k === "v") { opt.v = true; continue; }
  if (!args.length) usage();
  opt[k] = args.shift();
}
if (args.length !== 1 || !(Number(opt.t) > 0)) usage();
const dir = path.resolve(args[0]);
const image = opt.i && path.resolve(opt.i), floppy = opt.a && path.resolve(opt.a);
// The drive DIR is (none: C: is the image) and the harness's own drive.
const dirDrive = image ? (opt.d || "").toUpperCase() || null : "C";
if (opt.d && !image) fail("-d needs -i (C: an image of its own)");
if (opt.d && !/^[BD-Z]$/.test(dirDrive)) fail("-d needs a drive letter other than A: and C:");
const harn = dirDrive === "Y" ? "X" : "Y";
const harness = path.resolve(process.env.DOS_BIN || path.join(top, "build/dos"));

// The files this runner (and dosbox-x-run.sh) writes into DIR, never copied
// to C:: screen.txt, the last run's screen dump SCREEN.TXT and dosbox-x.*.
const own = { has: name => name === "screen.txt" || name === "SCREEN.TXT" || name.startsWith("dosbox-x.") };
for (const f of ["dosbox-x.conf", "dosbox-x.log", "dosbox-x.out", "screen.txt", "SCREEN.TXT"])
  fs.rmSync(path.join(dir, f), { force: true });

// A fresh copy of every file sent in: a small Buffer from readFileSync sits
// in Node's shared 8 KB pool, and the package would send the whole pool.
const bytes = b => new Uint8Array(b);
const dosText = lines => bytes(Buffer.from(lines.map(l => l + "\r\n").join(""), "latin1"));
const readHarness = name => {
  const file = path.join(harness, name);
  if (!fs.existsSync(file)) fail(`${file} is missing (DOS_BIN names the built .COM files)`);
  return bytes(fs.readFileSync(file));
};

function fail(message) {
  console.error("dosbox-x-run.js: " + message);
  process.exit(1);
}

// DIR as C:: its files (the paths as the engine's file system sees them)
// and the directories that hold no file, which DOS makes before the run.
const files = [], emptyDirs = [], sent = [];  // sent: the paths of DIR's files, as sent
function addTree(hostDir, rel) {
  let holdsFile = false;
  for (const e of fs.readdirSync(hostDir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    const relName = rel ? rel + "/" + e.name : e.name;
    if (!rel && own.has(e.name)) continue;
    if (e.isDirectory()) {
      const mark = emptyDirs.length;
      emptyDirs.push(relName);
      if (addTree(path.join(hostDir, e.name), relName)) { emptyDirs.splice(mark); holdsFile = true; }
    } else if (e.isFile()) {
      files.push({ path: dirDrive + "/" + relName, contents: bytes(fs.readFileSync(path.join(hostDir, e.name))) });
      sent.push(relName);
      holdsFile = true;
    }
  }
  return holdsFile;
}

let runBat;
if (image) files.push({ path: "C.IMG", contents: bytes(fs.readFileSync(image)) });
if (dirDrive) {
  if (!fs.existsSync(path.join(dir, "RUN.BAT"))) fail(`no RUN.BAT in ${dir}`);
  addTree(dir, "");
  runBat = fs.readFileSync(path.join(dir, "RUN.BAT"));
} else {
  try {
    runBat = execFileSync("mtype", ["-i", image + "@@32256", "::/RUN.BAT"],
      { env: { ...process.env, MTOOLS_SKIP_CHECK: "1" }, stdio: ["ignore", "pipe", "ignore"] });
  } catch (e) { fail(`no RUN.BAT on ${image}`); }
}
if (floppy) files.push({ path: "A.IMG", contents: bytes(fs.readFileSync(floppy)) });

// A path below DIR as the engine's file system has it: a directory without
// files is made by DOS before the run, under its upper-case name.
function madeByDos(rel) {
  const parts = rel.split("/");
  for (let i = 1; i <= parts.length; i++) {
    if (emptyDirs.includes(parts.slice(0, i).join("/"))) {
      return parts.slice(0, i - 1).concat(parts.slice(i - 1).map(p => p.toUpperCase())).join("/");
    }
  }
  return rel;
}

// The lines of RUN.BAT as this engine runs them safely.
function engineLines(text) {
  const out = [];
  for (let line of text.toString("latin1").split(/\r?\n/)) {
    if (line === "\x1a") continue;
    if (dirDrive) line = line.replace(new RegExp('(["\\s])' + dir.replace(/[.*+?^${}()|[\]\\]/g, "\\$&") + "/([^\"\\s]*)", "g"),
      (all, before, rel) => before + dirDrive + "/" + madeByDos(rel));
    if (/^@?scrdump(\s|$)/i.test(line.trim())) line = line.trim().replace(/^(@?)/, "$1" + harn + ":");
    out.push(line);
  }
  while (out.length && out[out.length - 1] === "") out.pop();
  return out;
}

// This engine's DOS clock starts on 07/24/1998: the host's date first.
const now = new Date(), pad = n => String(n).padStart(2, "0");
const go = ["@echo off", `date ${pad(now.getMonth() + 1)}/${pad(now.getDate())}/${now.getFullYear()}`,
  ...emptyDirs.map(d => `md ${dirDrive}:\\` + d.replace(/\//g, "\\")),
  "c:", "cd \\", `call ${harn}:\\RUN.BAT`, "@echo off", `${harn}:`, "cd \\", `SCRDUMP ${harn}:\\SCREEN.TXT`,
  ...(image ? ["imgmount -u c"] : []), ...(floppy ? ["imgmount -u a"] : []), "echo " + DONE_MARK];
files.push({ path: harn + "/RUN.BAT", contents: dosText(engineLines(runBat)) },
  { path: harn + "/GO.BAT", contents: dosText(go) },
  { path: harn + "/SCRDUMP.COM", contents: readHarness("SCRDUMP.COM") });

const cpu = opt.c ? ["core=normal", "cputype=auto", `cycles=fixed ${opt.c}`] : ["core=auto", "cputype=auto", "cycles=max"];
const conf = ["[sdl]", "autolock=false", "output=surface", "[dosbox]", "memsize=16", "[cpu]", ...cpu,
  "[mixer]", "nosound=true", "[speaker]", "pcspeaker=false", "[autoexec]", "@echo off",
  image ? "imgmount c C.IMG -t hdd -fs fat" : "mount c C", ...(floppy ? ["imgmount a A.IMG -t floppy"] : []),
  ...(image && dirDrive ? [`mount ${dirDrive} ${dirDrive}`] : []),
  `mount ${harn} ${harn}`, `path ${harn}:\\;Z:\\`, `call ${harn}:\\GO.BAT`, ""].join("\n");
fs.writeFileSync(path.join(dir, "dosbox-x.conf"), conf);

// The package wants an ImageData class (a browser's) and its own dist/.
global.ImageData = class { constructor(data, width, height) { Object.assign(this, { data, width, height }); } };
let emulators;
try {
  require(require.resolve("emulators", { paths: [top, __dirname] }));
  emulators = global.emulators;
  emulators.pathPrefix = path.join(path.dirname(require.resolve("emulators", { paths: [top, __dirname] })), "/");
} catch (e) {
  fail("the npm package emulators is not installed (npm ci in " + top + ")");
}

let crash = null;
const engineDied = e => { crash = crash || e; };
process.on("uncaughtException", engineDied);
process.on("unhandledRejection", engineDied);
const isEngineCrash = e => /RuntimeError|unreachable|memory access out of bounds/.test(String(e && e.stack || e));

// The name in DIR for a path of C: (as the engine's file system or DOS
// spells it): each part takes the spelling of an existing host entry whose
// name is the same to DOS. The host's directories are read once each.
const hostEntries = new Map();
function hostName(name) {
  let at = dir;
  return name.split("/").map(part => {
    if (!hostEntries.has(at)) {
      const names = new Map();
      try {
        for (const e of fs.readdirSync(at)) {
          // Never the runner's own files, nor a second spelling over the DOS one.
          if (at === dir && own.has(e)) continue;
          if (!names.has(e.toUpperCase()) || e === e.toUpperCase()) names.set(e.toUpperCase(), e);
        }
      } catch (e) { }
      hostEntries.set(at, names);
    }
    const found = hostEntries.get(at).get(part.toUpperCase()) || part;
    at = path.join(at, found);
    return found;
  }).join("/");
}

const sleep = ms => new Promise(r => setTimeout(r, ms));

// Everything of C: (DIR mode) as path -> bytes; read before anything is
// written back, so that a run the engine cut short leaves DIR as it was.
// The engine's file system, through the package: its top entries, a file.
function engineFiles(ci) {
  return { top: async () => (await ci.fsTree()).nodes, read: p => ci.fsReadFile(p) };
}

async function readTree(files, node, emuPath, rel, into) {
  if (node.nodes === null) { into.files.set(rel, Buffer.from(await files.read(emuPath))); return; }
  if (rel) into.dirs.add(rel);
  for (const n of node.nodes) await readTree(files, n, emuPath + "/" + n.name, rel ? rel + "/" + n.name : n.name, into);
}

// DIR as C: left it: files made and changed are written, what DOS deleted
// goes (of the files sent in), and the directories it removed. DOS names are
// case-blind: an entry takes the spelling of the host's entry of that name.
function writeTree(tree) {
  const files = new Map([...tree.files].map(([rel, data]) => [hostName(rel), data]));
  const dirs = new Set([...tree.dirs].map(hostName));
  for (const d of [...dirs].sort()) fs.mkdirSync(path.join(dir, d), { recursive: true });
  for (const [rel, data] of files) {
    const p = path.join(dir, rel);
    if (!fs.existsSync(p) || !data.equals(fs.readFileSync(p))) fs.writeFileSync(p, data);
  }
  for (const rel of sent) if (!files.has(rel)) fs.rmSync(path.join(dir, rel), { force: true });
  for (const d of emptyDirs.concat(sent.map(path.dirname)).filter(d => d !== ".").sort().reverse()) {
    const p = path.join(dir, d);
    if (!dirs.has(d) && fs.existsSync(p) && fs.readdirSync(p).length === 0) fs.rmdirSync(p);
  }
}

// Why the engine died at random, more often the busier the machine: it runs
// in one JavaScript thread and, once 24 ms of host time have passed, gives
// the thread back by unwinding the whole C++ stack of the emulator, to wind
// it up again from a timer (Asyncify). Where on the stack that moment falls
// depends on the host's speed. Only some of the engine's functions were
// built to be unwound: a pause taken while another one is on the stack
// (a built-in program such as MOUNT or IMGMOUNT, the shell's LOADHIGH, a
// file's close asking the clock, the console calling INT 10h) traps when
// the stack is wound up again ("unreachable" in PROGRAMS_Handler, a null
// function in CMD_LOADHIGH). So a pause is taken only when every frame on
// the stack is one of the loops that are known to be unwound safely: the
// boot, the shell running a batch line or waiting at its prompt, and the
// emulation of the program it started. Any other pause is answered at
// once (the emulation simply goes on), and the next one taken in a safe
// place gives the thread back instead.
const SAFE_FRAMES = ["asyncify_sleep", "Normal_Loop()", "DOSBOX_RunMachine()", "CALLBACK_RunRealInt(unsigned char)",
  "jsdos_main(Config*)", "server_run()", "runRuntime", "BIOS::cb_bios_boot__func()",
  "BIOS::cb_bios_startup_screen__func()", "SHELL_Run()", "DOS_Shell::Run()", "DOS_Shell::Prepare()",
  "DOS_Shell::ParseLine(char*)", "DOS_Shell::DoCommand(char*)", "DOS_Shell::Execute(char*, char const*)",
  "DOS_ReadFile(unsigned short, unsigned char*, unsigned short*, bool)",
  "DOS_Device::Read(unsigned char*, unsigned short*)", "device_CON::Read(unsigned char*, unsigned short*)"];
function guardPauses(module) {
  const index = new Map();
  for (const line of fs.readFileSync(path.join(emulators.pathPrefix, "wdosbox-x.js.symbols"), "latin1").split("\n")) {
    const colon = line.indexOf(":");
    index.set(line.slice(colon + 1), line.slice(0, colon));
  }
  const safe = new Set(SAFE_FRAMES.map(name => {
    if (!index.has(name)) fail(`the engine's symbols name no ${name}: another version of the package?`);
    return index.get(name);
  }));
  let pause = null;
  Object.defineProperty(module, "sync_sleep", {
    configurable: true,
    set(fn) { pause = fn; },
    get() {
      if (!pause) return undefined;
      const take = pause;
      return function (wakeUp) {
        const limit = Error.stackTraceLimit;
        Error.stackTraceLimit = Infinity;
        const stack = new Error().stack;
        Error.stackTraceLimit = limit;
        for (const frame of stack.matchAll(/wasm-function\[(\d+)\]/g)) if (!safe.has(frame[1])) return wakeUp();
        return take.call(this, wakeUp);
      };
    },
  });
}

(async () => {
  const t0 = Date.now(), deadline = t0 + Number(opt.t) * 1000;
  const engineModule = await (await emulators.wasmModules()).dosboxx();
  const instantiate = engineModule.instantiate.bind(engineModule);
  engineModule.instantiate = module => { guardPauses(module); return instantiate(module); };
  const ci = await emulators.dosboxXNode([conf, ...files]);
  const tStarted = Date.now() - t0;
  let echo = "", messages = "";
  ci.events().onStdout(m => { echo += m; });
  // The engine's messages ("error" also for its log lines, such as an
  // unknown BIOS call) go into the log; only a WebAssembly trap is its death.
  ci.events().onMessage((type, ...a) => {
    const text = a.join(" ");
    if (type !== "log") messages += `[${type}] ${text}\n`;
    if (isEngineCrash(text)) engineDied(new Error(`engine ${type}: ${text}`));
  });
  // The end is seen in the engine's echo of DOS output.
  while (!crash && !echo.includes(DONE_MARK) && Date.now() < deadline) await sleep(20);
  const done = !crash && echo.includes(DONE_MARK), tDone = Date.now() - t0;
  const log = echo.replace(/\x1b\[[0-9;]*[A-Za-z]/g, "");
  fs.writeFileSync(path.join(dir, "dosbox-x.log"), log + (messages ? "\n" + messages : "") + (crash ? "\n[engine crash] " + String(crash.stack || crash) + "\n" : ""));
  if (opt.v) process.stderr.write(log);
  if (crash) {
    console.error("dosbox-x-run.js: the engine crashed: " + String(crash).slice(0, 300));
    process.exit(isEngineCrash(crash) ? ENGINE_CRASH : 1);
  }
  if (!done) {
    console.error(`dosbox-x-run.js: the lines ran longer than ${opt.t} s and were stopped (see ${dir}/dosbox-x.log)`);
    process.exit(TIMEOUT);
  }
  ci.pause();
  let dump;
  try {
    dump = Buffer.from(await engineFiles(ci).read(harn + "/SCREEN.TXT"));
  } catch (e) {
    fail("no screen dump (SCRDUMP.COM did not run)");
  }
  const screen = dump.toString("latin1").split("\r\n");
  while (screen.length && screen[screen.length - 1] === "") screen.pop();
  const tree = { files: new Map(), dirs: new Set() }, images = [], engine = engineFiles(ci);
  for (const n of await engine.top()) {
    if (n.name === dirDrive) await readTree(engine, n, dirDrive, "", tree);
    if (n.name === "C.IMG" && image) images.push([image, Buffer.from(await engine.read("C.IMG"))]);
    if (n.name === "A.IMG" && floppy) images.push([floppy, Buffer.from(await engine.read("A.IMG"))]);
  }
  if (crash) {
    console.error("dosbox-x-run.js: the engine crashed: " + String(crash).slice(0, 300));
    process.exit(isEngineCrash(crash) ? ENGINE_CRASH : 1);
  }
  // From here on nothing of the engine's is needed.
  fs.writeFileSync(path.join(dir, "screen.txt"), Buffer.from(screen.map(l => l + "\n").join(""), "latin1"));
  // An image DOS did not change keeps its file as it was.
  for (const [file, data] of images) if (!data.equals(fs.readFileSync(file))) fs.writeFileSync(file, data);
  if (dirDrive) writeTree(tree);
  fs.writeFileSync(path.join(dir, "SCREEN.TXT"), dump);
  fs.appendFileSync(path.join(dir, "dosbox-x.log"),
    `\n[times] engine started ${tStarted} ms, lines done ${tDone} ms, files back ${Date.now() - t0} ms\n`);
  process.exit(0);
})().catch(e => {
  console.error("dosbox-x-run.js: " + String(e && e.stack || e).slice(0, 2000));
  process.exit(isEngineCrash(e) ? ENGINE_CRASH : 1);
});
