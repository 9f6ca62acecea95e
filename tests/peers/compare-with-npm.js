// Differential test of `ondrel-cli detect` against the npm packages payment forms use:
// credit-card-type for the brand and card-validator for the verdict, on numbers drawn to hit every
// pattern edge of the package's own table, and on prefixes of them typed so far (--partial).
// Usage: node compare-with-npm.js ONDREL_CLI PEERS_DIR
"use strict";
const { spawnSync } = require("child_process");
const path = require("path");

const [cli, peers] = process.argv.slice(2).map((p) => path.resolve(p));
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

console.log(`${numbers.length} numbers and ${prefixes.length} prefixes compared, ${mismatches} mismatches`);
process.exit(mismatches === 0 ? 0 : 1);
