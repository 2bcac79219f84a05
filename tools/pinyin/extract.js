// Writes the customary reading of every BMP Han ideograph that the dictionary
// knows, one "hanzi<TAB>reading" line each, tone marks kept, in code point order.
// The build turns the readings into ASCII letters; see docs/chartable.md.
const { pinyin } = require('pinyin-pro');

const ranges = [[0x3400, 0x4dbf], [0x4e00, 0x9fff], [0xf900, 0xfaff]];
const han = /^\p{Script=Han}$/u;
const lines = [];
for (const [first, last] of ranges) {
  for (let code = first; code <= last; ++code) {
    const hanzi = String.fromCodePoint(code);
    if (!han.test(hanzi)) continue;
    // The dictionary hands back an unknown character as itself.
    const reading = pinyin(hanzi);
    if (reading && reading !== hanzi) lines.push(`${hanzi}\t${reading}`);
  }
}
process.stdout.write(lines.join('\n') + '\n');
