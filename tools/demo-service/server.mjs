#!/usr/bin/env node
import { writeFile } from 'node:fs/promises';
import { parseOptions, USAGE } from './lib/options.mjs';
import { startDemoService } from './lib/service.mjs';

const parsed = parseOptions(process.argv.slice(2));
if (parsed.help) {
  process.stdout.write(USAGE);
  process.exit(0);
}
if (parsed.error) {
  process.stderr.write(`demo service: ${parsed.error} (see --help)\n`);
  process.exit(2);
}

let service;
try {
  service = await startDemoService(parsed.options);
  if (parsed.options.writeClientConfig !== null) {
    await writeFile(parsed.options.writeClientConfig, `${JSON.stringify(service.clientConfig, null, 2)}\n`);
  }
} catch (err) {
  process.stderr.write(`demo service: cannot start: ${err.message}\n`);
  await service?.close();
  process.exit(1);
}

// Callers wait for this line, so the client configuration is written before it.
process.stdout.write(`demo service listening on ${service.baseUrl}\n`);

for (const signal of ['SIGINT', 'SIGTERM']) {
  process.once(signal, async () => {
    await service.close();
    process.exit(0);
  });
}
