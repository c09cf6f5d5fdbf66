import { spawn } from 'node:child_process';

// An independent YAML reader (Debian's python3-yaml, libyaml-backed when available).
const READER = `import sys, json, yaml
loader = getattr(yaml, 'CSafeLoader', yaml.SafeLoader)
json.dump(yaml.load(sys.stdin.buffer, Loader=loader), sys.stdout)`;

export function parseYaml(text) {
  return new Promise((resolve, reject) => {
    const child = spawn('python3', ['-c', READER], { stdio: ['pipe', 'pipe', 'pipe'] });
    const out = [];
    let err = '';
    child.stdout.on('data', (chunk) => out.push(chunk));
    child.stderr.setEncoding('utf8').on('data', (chunk) => { err += chunk; });
    child.on('error', reject);
    child.on('close', (code) => {
      if (code === 0) resolve(JSON.parse(Buffer.concat(out).toString('utf8')));
      else reject(new Error(`YAML reader failed (${code}): ${err}`));
    });
    child.stdin.end(text);
  });
}
