import net from 'node:net';

const IDLE_MS = 30_000;

function listen(server) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen({ host: '127.0.0.1', port: 0 }, () => {
      server.off('error', reject);
      resolve(server.address().port);
    });
  });
}

// A port that was free a moment ago and has no listener now: connections to it are refused.
async function closedPort() {
  const server = net.createServer();
  const port = await listen(server);
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// Opens `count` loopback ports that accept and hold TCP connections, plus one closed port.
export async function openNodePorts(count) {
  const sockets = new Set();
  const servers = [];
  const livePorts = [];
  for (let i = 0; i < count; i++) {
    const server = net.createServer((socket) => {
      sockets.add(socket);
      socket.setTimeout(IDLE_MS, () => socket.destroy());
      socket.on('error', () => {});
      socket.on('close', () => sockets.delete(socket));
      socket.on('end', () => socket.end());
      socket.resume();
    });
    servers.push(server);
    livePorts.push(await listen(server));
  }
  return {
    livePorts,
    deadPort: await closedPort(),
    async close() {
      for (const socket of sockets) socket.destroy();
      await Promise.all(servers.map((server) => new Promise((resolve) => server.close(resolve))));
    },
  };
}
