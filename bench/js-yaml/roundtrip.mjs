// Prints the mean milliseconds of one js-yaml load + dump of a file.
// Usage: node roundtrip.mjs FILE [ITERATIONS]
import { readFileSync } from 'node:fs';
import yaml from 'js-yaml';

const [file, iterationsArgument = '5'] = process.argv.slice(2);
const iterations = Number.parseInt(iterationsArgument, 10);
if (!file || !(iterations > 0)) {
  console.error('usage: node roundtrip.mjs FILE [ITERATIONS]');
  process.exit(2);
}

const text = readFileSync(file, 'utf8');
// One untimed pass lets the JIT compile the hot paths, as a long-running process would have.
yaml.dump(yaml.load(text));
const start = process.hrtime.bigint();
for (let i = 0; i < iterations; i += 1) yaml.dump(yaml.load(text));
const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
console.log((elapsed / iterations).toFixed(3));
