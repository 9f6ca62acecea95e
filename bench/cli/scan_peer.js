// One npm peer of `ondrel-cli scan`, a whole run over one file, for scan_bench.sh:
//   node scan_peer.js MODULES PEER FILE CARDS.tsv
// PEER is credit-card-regex (its exported pattern, matched over the whole text) or redact-pii (its
// SyncRedactor with the default settings redacting the whole text). Prints "findings true false":
// a finding is true when its digits are a number planted in FILE (CARDS.tsv), false otherwise.
// redact-pii's findings are the matches of its own credit-card pattern over the text, the pattern
// its redactor replaces; the time is that of the whole redaction.
'use strict';
const fs = require('fs');
const path = require('path');

const [modules, peer, file, cardsFile] = process.argv.slice(2);
const text = fs.readFileSync(file, 'latin1');
const base = path.basename(file);
const planted = new Set();
for (const line of fs.readFileSync(cardsFile, 'utf8').split('\n')) {
    const [name, digits] = line.split('\t');
    if (name === base) planted.add(digits);
}

function count(pattern) {
    let all = 0;
    let truth = 0;
    for (const m of text.matchAll(pattern)) {
        ++all;
        if (planted.has(m[0].replace(/[^0-9]/g, ''))) ++truth;
    }
    return [all, truth];
}

let result;
if (peer === 'credit-card-regex') {
    const creditCardRegex = require(path.join(modules, 'credit-card-regex'));
    result = count(creditCardRegex());
} else if (peer === 'redact-pii') {
    const redactPii = require(path.join(modules, 'redact-pii'));
    const redacted = new redactPii.SyncRedactor().redact(text);
    if (redacted.length === 0) throw new Error('nothing redacted');
    const patterns = require(path.join(modules, 'redact-pii', 'lib', 'built-ins', 'simple-regexp-patterns'));
    result = count(new RegExp(patterns.creditCardNumber.source, 'g'));
} else {
    throw new Error('unknown peer ' + peer);
}
console.log(`${result[0]} ${result[1]} ${result[0] - result[1]}`);
