// The two wire formats as this client reads and writes them.
import { strict as assert } from "node:assert";
import { test } from "node:test";
import { Command, LineSplitter, encodeCommand, parseSpeechLine } from "../src/index";

test("line splitter", async (t) => {
  const cases: { name: string; chunks: (string | number[])[]; lines: string[]; rest: string }[] = [
    { name: "one line per chunk", chunks: ['{"a":1}\n', '{"b":2}\n'], lines: ['{"a":1}', '{"b":2}'], rest: "" },
    { name: "several lines in one chunk", chunks: ["one\ntwo\nthree\n"], lines: ["one", "two", "three"], rest: "" },
    { name: "a line split across chunks", chunks: ['{"text":"hel', "lo wor", 'ld"}\nnext'], lines: ['{"text":"hello world"}'], rest: "next" },
    // "é" is C3 A9 and "😀" F0 9F 98 80: each cut between two chunks.
    { name: "a character split across chunks", chunks: [[0x61, 0xc3], [0xa9, 0x0a, 0xf0, 0x9f], [0x98, 0x80, 0x0a]], lines: ["aé", "😀"], rest: "" },
    { name: "empty lines and a lone line feed chunk", chunks: ["\n", "\n\nx", "\n"], lines: ["", "", "", "x"], rest: "" },
    { name: "no line feed yet", chunks: ["partial", " still"], lines: [], rest: "partial still" },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const splitter = new LineSplitter();
      const lines = c.chunks.flatMap((chunk) => splitter.push(Buffer.from(chunk as string)));
      assert.deepEqual(lines, c.lines);
      assert.equal(splitter.rest(), c.rest);
    });
  }
});

test("speech lines are read by member name", async (t) => {
  const cases: [string, ReturnType<typeof parseSpeechLine>][] = [
    ['{"ready":true,"locale":"en-US"}', { kind: "ready", locale: "en-US" }],
    ['{"locale":"en-GB","ready":true}', { kind: "ready", locale: "en-GB" }],
    ['{"text":"hello wor","final":false}', { kind: "partial", text: "hello wor" }],
    ['{"final":true,"text":""}', { kind: "final", text: "" }],
    ['{"text":"a\\/b \\"q\\" \\n é","final":true}', { kind: "final", text: 'a/b "q" \n é' }],
    ['{"error":"No microphone found","code":"no-mic"}', { kind: "error", code: "no-mic", message: "No microphone found" }],
    ['{"ready":1,"locale":"en-US"}', undefined],
    ['{"text":"x","final":"true"}', undefined],
    ["[1,2]", undefined],
    ["null", undefined],
    ['{"text":"cut', undefined],
    ["", undefined],
  ];
  for (const [line, expected] of cases) {
    await t.test(line || "(empty)", () => assert.deepEqual(parseSpeechLine(line), expected));
  }
});

test("commands encode as compact JSON lines", async (t) => {
  const cases: [Command, string][] = [
    [{ t: "mouseMove", x: 0.25, y: 0.5 }, '{"t":"mouseMove","x":0.25,"y":0.5}'],
    [{ t: "mouseMove", x: 0, y: 1, mods: [] }, '{"t":"mouseMove","x":0,"y":1}'],
    [
      { t: "mouseDown", x: 0.5, y: 0.5, button: "right", clicks: 2 },
      '{"t":"mouseDown","x":0.5,"y":0.5,"button":"right","clicks":2}',
    ],
    [
      { t: "mouseUp", x: 0.1, y: 0.2, mods: ["shift", "meta", "shift"] },
      '{"t":"mouseUp","x":0.1,"y":0.2,"mods":["shift","meta"]}',
    ],
    [{ t: "wheel", dy: -120 }, '{"t":"wheel","dy":-120}'],
    [{ t: "wheel", dx: 53, dy: 0 }, '{"t":"wheel","dx":53,"dy":0}'],
    [{ t: "keyDown", key: "Enter", mods: ["shift"] }, '{"t":"keyDown","key":"Enter","mods":["shift"]}'],
    [{ t: "keyUp", key: "c", mods: ["control"] }, '{"t":"keyUp","key":"c","mods":["control"]}'],
    [{ t: "char", key: "é" }, '{"t":"char","key":"é"}'],
    // Line breaks stay escaped inside the one line; non-ASCII is raw UTF-8;
    // a lone surrogate becomes an escape the program reads as U+FFFD.
    [{ t: "text", text: 'a\nb\t"c"\\ 中文 😀' }, '{"t":"text","text":"a\\nb\\t\\"c\\"\\\\ 中文 😀"}'],
    [{ t: "text", text: "x\ud800" }, '{"t":"text","text":"x\\ud800"}'],
  ];
  for (const [command, line] of cases) {
    await t.test(line, () => assert.equal(encodeCommand(command), line + "\n"));
  }
});

test("malformed commands are refused before anything is sent", async (t) => {
  const cases: [string, unknown][] = [
    ["x not a number", { t: "mouseMove", x: "0.5", y: 0 }],
    ["y not finite", { t: "mouseMove", x: 0, y: NaN }],
    ["wheel by infinity", { t: "wheel", dy: Infinity }],
    ["clicks out of range", { t: "mouseDown", x: 0, y: 0, clicks: 4 }],
    ["clicks not whole", { t: "mouseDown", x: 0, y: 0, clicks: 1.5 }],
    ["unknown button", { t: "mouseUp", x: 0, y: 0, button: "back" }],
    ["unknown modifier", { t: "keyDown", key: "a", mods: ["Shift"] }],
    ["mods not a list", { t: "keyDown", key: "a", mods: "shift" }],
    ["key missing", { t: "char" }],
    ["text not a string", { t: "text", text: 5 }],
    ["unknown command", { t: "click" }],
  ];
  for (const [name, command] of cases) {
    await t.test(name, () => assert.throws(() => encodeCommand(command as Command), TypeError));
  }
});
