const REGIONS = [
  ['🇭🇰', '香港'], ['🇯🇵', '日本'], ['🇸🇬', '新加坡'], ['🇺🇸', '美国'],
  ['🇹🇼', '台湾'], ['🇰🇷', '韩国'], ['🇬🇧', '英国'], ['🇩🇪', '德国'],
];

const PROTOCOLS = ['ss', 'vmess', 'trojan', 'vless'];

// Providers decorate some names with YAML indicators ("[", "#", ":"), which must survive quoting.
const DECORATION = ' [IPLC] #x1.5: 专线';

// Regions rotate fastest; protocols shift per round so every region sees every protocol.
export function planNodes(count, deadShare) {
  const nodes = new Array(count);
  for (let index = 0; index < count; index++) {
    const [flag, region] = REGIONS[index % REGIONS.length];
    const round = Math.floor(index / REGIONS.length);
    nodes[index] = {
      name: `${flag} ${region} ${String(round + 1).padStart(2, '0')}${index % 5 === 4 ? DECORATION : ''}`,
      protocol: PROTOCOLS[(index + round) % PROTOCOLS.length],
      // Spreads floor(count * deadShare) dead nodes evenly over the list.
      dead: Math.floor((index + 1) * deadShare) > Math.floor(index * deadShare),
    };
  }
  return nodes;
}
