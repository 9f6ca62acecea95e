// Differential test of `ondrel-cli detect` against the npm packages payment forms use:
// credit-card-type for the brand and card-validator for the verdict, on numbers drawn to hit every
// pattern edge of the package's own table, on prefixes of them typed so far (--partial), and on
// random security codes and expiry dates (--cvv, --expiry).
// Usage: node compare-with-npm.js ONDREL_CLI PEERS_DIR
"use strict";
const { spawnSync } = require("child_process");
const path = require("path");

const [cli, peers] = process.argv.slice(2, 4).map((p) => path.resolve(p));
// The security codes and expiry dates each take a run of the tool; a sanitizer build, where a run
// starts several times slower, asks for a share of them (the same kinds of text, fewer of each).
const share = Math.max(1, Number(process.argv[4] || 1));
const creditCardType = require(path.join(peers, "node_modules", "credit-card-type"));
const validator = require(path.join(peers, "node_modules", "card-validator"));

// A fixed seed so a failure can be run again.
let state = 20261215n;
function below(n) {
    state = (state * 6364136223846793005n + 1442695040888963407n) & 0xffffffffffffffffn;
    return Number((state >> 33n) % BigInt(n));
}
function randomDigits(count) {
    let text = "";
    for (let i = 0; i < count; ++i) text += String(below(10));
    return text;
}
function luhnDigit(body) {
    let sum = 0;
    for (let i = 0; i < body.length; ++i) {
        let d = Number(body[body.length - 1 - i]);
        if (i % 2 === 0) { d *= 2; if (d > 9) d -= 9; }
        sum += d;
    }
    return String((10 - (sum % 10)) % 10);
}

// Leading digits at every edge of every pattern: one below, the ends, one above.
const heads = new Set();
for (const brand of creditCardType("")) {
    for (const pattern of brand.patterns) {
        const [low, high] = Array.isArray(pattern) ? pattern : [pattern, pattern];
        const width = String(low).length;
        for (const value of [low - 1, low, low + 1, high - 1, high, high + 1]) {
            if (value >= 0 && String(value).length === width) heads.add(String(value));
        }
    }
}
const numbers = [];
for (const head of heads) {
    for (let length = 12; length <= 20; ++length) {
        const body = head + randomDigits(length - 1 - head.length);
        const right = luhnDigit(body);
        numbers.push(body + right, body + String((Number(right) + 1 + below(9)) % 10));
    }
}
for (let n = 0; n < 20000; ++n) numbers.push(randomDigits(12 + below(9)));

function run(args, lines) {
    // Numbers through standard input, so an option's text is never taken for one.
    const result = spawnSync(cli, args, { input: lines.join("\n") + "\n", maxBuffer: 1 << 30, encoding: "utf8" });
    if (result.error) throw result.error;
    return result.stdout.split("\n").slice(0, lines.length);
}

let mismatches = 0;
function report(kind, input, ours, theirs) {
    if (++mismatches <= 20) console.log(`${kind} ${JSON.stringify(input)}: ondrel-cli "${ours}", npm "${theirs}"`);
}

const detected = run(["detect"], numbers);
numbers.forEach((number, i) => {
    const types = creditCardType(number);
    const brand = types.length === 1 ? types[0].type : "unknown";
    let valid = validator.number(number).isValid;
    // Our one deliberate difference: Visa also allows 13 digits.
    if (brand === "visa" && number.length === 13) valid = luhnDigit(number.slice(0, -1)) === number.slice(-1);
    const theirs = `${brand}\t${valid ? "valid" : "invalid"}\t${number}`;
    if (detected[i] !== theirs) report("detect", number, detected[i], theirs);
});

const prefixes = [""];
for (const number of numbers) prefixes.push(number.slice(0, below(20)));
const partial = run(["detect", "--partial"], prefixes);
prefixes.forEach((prefix, i) => {
    const types = creditCardType(prefix).map((t) => t.type).join(",");
    const verdict = validator.number(prefix).isPotentiallyValid ? "potentially-valid" : "invalid";
    const theirs = `${types}\t${verdict}\t${prefix}`;
    if (partial[i] !== theirs) report("partial", prefix, partial[i], theirs);
});

// Security codes against each brand's code size, and 3 or 4 for a number of no brand.
const byBrand = new Map();
for (const number of numbers) {
    const types = creditCardType(number);
    if (types.length === 1 && !byBrand.has(types[0].type)) byBrand.set(types[0].type, [number, types[0].code.size]);
}
const codeNumbers = [...byBrand.values()].map(([number]) => number).concat(["0000000000000"]);
const codeSizes = [...byBrand.values()].map(([, size]) => size).concat([[3, 4]]);
const codeAlphabet = "0123456789 -/a";
let codes = 0;
for (let n = 0; n < 300 / share; ++n) {
    const length = below(9);
    let code = "";
    for (let i = 0; i < length; ++i) code += below(4) === 0 ? codeAlphabet[below(codeAlphabet.length)] : String(below(10));
    const answers = run(["detect", "--cvv", code], codeNumbers);
    codeNumbers.forEach((number, i) => {
        const ours = answers[i].split("\t")[2];
        const theirs = validator.cvv(code, codeSizes[i]).isValid ? "valid" : "invalid";
        if (ours !== theirs) report(`cvv (size ${codeSizes[i]})`, code, ours, theirs);
    });
    ++codes;
}

// Expiry dates around now: months 0 to 13, years past, this one, 19 and 20 ahead, in every form
// and in random runs of digits, separators and spaces. Both answer at the same moment; a run across
// a month's end may differ and is only noted.
const monthAtStart = new Date().getMonth();
const year = new Date().getFullYear();
const pad = (value, width) => String(value).padStart(width, "0");
function monthText() {
    const month = below(14);
    return below(3) === 0 ? String(month) : pad(month, 2 + (below(8) === 0 ? 1 : 0));
}
function yearText() {
    const value = year + [-1, 0, 0, 1, 19, 20, below(25) - 2][below(7)];
    return below(2) === 0 ? pad(value % 100, 2) : String(value);
}
const forms = [
    (m, y) => `${m}/${y}`, (m, y) => `${m} / ${y}`, (m, y) => `${m}${y}`, (m, y) => `${m} ${y}`,
    (m, y) => `${m}  ${y}`, (m, y) => `${y.padStart(4, "20")}-${m}`, (m, y) => `${m}-${y}`, (m, y) => ` ${m}/${y}`,
    (m, y) => `${m}/${y} `, (m, y) => `${m}\t/${y}`, (m, y) => `${m}\t${y}`,
];
const expiries = [""];
for (let n = 0; n < 1500 / share; ++n) expiries.push(forms[below(forms.length)](monthText(), yearText()));
const expiryAlphabet = "0123456789012345678901/ -";
for (let n = 0; n < 500 / share; ++n) {
    const length = below(9);
    let text = "";
    for (let i = 0; i < length; ++i) text += expiryAlphabet[below(expiryAlphabet.length)];
    expiries.push(text);
}
const expiryMismatches = [];
for (const text of expiries) {
    const ours = run(["detect", "--expiry", text], ["4111111111111111"])[0].split("\t")[2];
    const theirs = validator.expirationDate(text).isValid ? "valid" : "invalid";
    if (ours !== theirs) expiryMismatches.push([text, ours, theirs]);
}
if (new Date().getMonth() !== monthAtStart) {
    console.log(`the month ended during the run: ${expiryMismatches.length} expiry differences not counted`);
} else {
    for (const [text, ours, theirs] of expiryMismatches) report("expiry", text, ours, theirs);
}

console.log(
    `${numbers.length} numbers, ${prefixes.length} prefixes, ${codes} codes on ${codeNumbers.length} brands and ` +
        `${expiries.length} expiry dates compared, ${mismatches} mismatches`);
process.exit(mismatches === 0 ? 0 : 1);
