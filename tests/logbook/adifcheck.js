// Reads an ADI file with adif-parser-ts and prints what it found as JSON:
// the header's fields and each record's fields (names in lower case).
const fs = require('fs');
const { AdifParser } = require('adif-parser-ts');
// Our ADI files are ASCII; latin1 keeps every byte one character.
const parsed = AdifParser.parseAdi(fs.readFileSync(process.argv[2], 'latin1'));
process.stdout.write(JSON.stringify(parsed));
