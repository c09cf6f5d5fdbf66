// The service's remote content: announcements, congestion marks, alert, update offer, bootstrap.

const FENCE = '```';

export const ANNOUNCEMENTS = [
  {
    date: '2025-06-18 10:00:00',
    markdown: `## 客户端 3.0.11 已发布\n\n- 节点列表支持按拥挤程度排序\n- 修复托盘菜单在多显示器下的位置\n\n命令行用户可以这样检查版本：\n\n${FENCE}bash\nquorvel --version\n${FENCE}\n`,
  },
  {
    date: '2025-06-02 21:30:00',
    markdown: `## 香港节点维护通知\n\n**6 月 5 日 02:00–04:00**（北京时间）香港 03、香港 07 维护，期间请切换到 **日本** 或 **新加坡** 节点。`,
  },
  {
    date: '2025-05-20 09:15:00',
    markdown: `## Clash 配置示例\n\n自定义规则可以写成：\n\n${FENCE}yaml\nrules:\n  - DOMAIN-SUFFIX,example.com,Proxy\n  - MATCH,DIRECT\n${FENCE}\n\n更多说明见 [帮助中心](https://quorvel.test/help)。`,
  },
  {
    date: '2025-05-01 00:00:00',
    markdown: `## 劳动节优惠\n\n年付套餐 **八折**，优惠码 \`MAY2025\`，活动截止 5 月 7 日。`,
  },
  {
    date: '2025-04-11 16:45:00',
    markdown: `## Service notice\n\nThe old subscription domain stops working on *April 30*. Update the node list once to get the new addresses.`,
  },
];

// Congestion states in the order the client ranks them; the colours use several CSS notations.
const CONGESTION = [
  { text: '畅通', color: '#22c55e' },
  { text: '拥挤', color: 'rgb(245, 158, 11)' },
  { text: '爆满', color: 'hsl(0, 84%, 60%)' },
  { text: '维护', color: 'gray' },
];

// Every fifth node has no entry, as the service only marks nodes it watches.
export function onlineEntries(nodeNames) {
  const entries = {};
  nodeNames.forEach((name, index) => {
    const slot = index % (CONGESTION.length + 1);
    if (slot < CONGESTION.length) entries[name] = { ...CONGESTION[slot] };
  });
  return entries;
}

export const PC_ALERT = {
  show: true,
  title: '服务公告：本周末线路升级',
  content: '<p>本周六 <b>01:00–03:00</b> 部分线路升级，连接可能短暂中断。</p><p>详情见 <a href="https://quorvel.test/anno">公告页</a>。</p>',
};

// Version codes read as major * 10000 + minor * 100 + patch (30010 is 3.0.10).
function versionText(code) {
  return `${Math.floor(code / 10000)}.${Math.floor(code / 100) % 100}.${code % 100}`;
}

export function updateOffer(currentVersion, latestVersion) {
  if (currentVersion >= latestVersion) {
    return { update: false, desc: null, pc: null, mac: null, 'mac-intel': null, download: null };
  }
  const version = versionText(latestVersion);
  const downloads = `https://downloads.quorvel.test/desktop/${version}`;
  return {
    update: true,
    desc: `<h3>Quorvel ${version}</h3><ul><li>节点列表支持按拥挤程度排序</li><li>Fixes the tray menu position on multiple displays</li></ul>`,
    pc: `${downloads}/Quorvel-${version}-windows-amd64.exe`,
    mac: `${downloads}/Quorvel-${version}-macos-arm64.dmg`,
    'mac-intel': `${downloads}/Quorvel-${version}-macos-amd64.dmg`,
    download: 'https://quorvel.test/download',
  };
}

export const LOGIN_BACKGROUND_PATH = '/static/login-bg.svg';

export const LOGIN_BACKGROUND_SVG = `<svg xmlns="http://www.w3.org/2000/svg" width="1200" height="900" viewBox="0 0 1200 900">
<defs><linearGradient id="sky" x1="0" y1="0" x2="1" y2="1">
<stop offset="0" stop-color="#1e3a8a"/><stop offset="1" stop-color="#0ea5e9"/></linearGradient></defs>
<rect width="1200" height="900" fill="url(#sky)"/>
<circle cx="930" cy="210" r="140" fill="#ffffff" fill-opacity="0.12"/>
<path d="M0 700 Q300 560 600 690 T1200 640 V900 H0 Z" fill="#0f172a" fill-opacity="0.35"/>
</svg>
`;

export function bootstrapConfig(baseUrl) {
  return {
    bootstrap: { width: 1180, height: 760 },
    login: {
      bgImg: `${baseUrl}${LOGIN_BACKGROUND_PATH}`,
      bgDesc: '稳定、快速的全球加速网络 · Stable and fast, everywhere.',
    },
    nav: [
      { desc: '官网', color: '#2563eb', link: 'https://quorvel.test' },
      { desc: '工单', color: '#16a34a', link: 'https://quorvel.test/user/ticket' },
      { desc: '帮助', color: '#f59e0b', link: 'https://quorvel.test/help' },
    ],
    levelDesc: { l0: '免费用户', l1: '标准套餐', l2: '高级套餐' },
  };
}
