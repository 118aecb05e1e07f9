// The page's small pictures, drawn as inline SVG so they travel inside the script.

export function Logo({ width = 208, height = 80 }) {
  return (
    <svg width={width} height={height} viewBox="0 0 208 80" role="img" aria-label="Velmo">
      <defs>
        <linearGradient id="logo-grad" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stop-color="#6CE7E4" />
          <stop offset="1" stop-color="#8F4AE3" />
        </linearGradient>
      </defs>
      {/* A "V" made of two signal strokes meeting at a node. */}
      <path d="M14 22 L34 60 L54 22" fill="none" stroke="url(#logo-grad)" stroke-width="9" stroke-linecap="round" stroke-linejoin="round" />
      <circle cx="34" cy="60" r="7" fill="#fff" />
      <circle cx="14" cy="22" r="4" fill="#6CE7E4" />
      <circle cx="54" cy="22" r="4" fill="#8F4AE3" />
      <text x="70" y="53" fill="#fff" font-family="Rubik, system-ui, sans-serif" font-size="34" font-weight="700" letter-spacing="1">
        velmo
      </text>
    </svg>
  );
}

// The wireless symbol in grey, for the disconnected state; the same shape as the coloured picture.
export function WifiGrey({ size = 104 }) {
  const arc = (r) => {
    const s = Math.SQRT1_2 * r;
    return `M${52 - s} ${80 - s} A${r} ${r} 0 0 1 ${52 + s} ${80 - s}`;
  };
  return (
    <svg width={size} height={size} viewBox="0 0 104 104" role="img" aria-label="Disconnected">
      <g fill="none" stroke="#4A5468" stroke-width="8" stroke-linecap="round">
        <path d={arc(21)} />
        <path d={arc(37)} />
        <path d={arc(53)} />
      </g>
      <circle cx="52" cy="80" r="7.5" fill="#4A5468" />
    </svg>
  );
}

export function Dots() {
  return (
    <svg width="20" height="20" viewBox="0 0 20 20" aria-hidden="true">
      <circle cx="10" cy="4" r="2" fill="currentColor" />
      <circle cx="10" cy="10" r="2" fill="currentColor" />
      <circle cx="10" cy="16" r="2" fill="currentColor" />
    </svg>
  );
}

export function LogoutIcon() {
  return (
    <svg width="24" height="24" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">
      <path d="M10 4H6a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2h4" />
      <path d="M15 8l4 4-4 4" />
      <path d="M19 12H9" />
    </svg>
  );
}

export function RefreshIcon({ className }) {
  return (
    <svg class={className} width="24" height="24" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">
      <path d="M20 12a8 8 0 1 1-2.34-5.66" />
      <path d="M20 4v5h-5" />
    </svg>
  );
}

export function ClockIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="2.4" stroke-linecap="round">
      <circle cx="12" cy="12" r="9" />
      <path d="M12 7v5l3 2" />
    </svg>
  );
}

export function InfoIcon() {
  return (
    <svg width="18" height="18" viewBox="0 0 18 18" aria-hidden="true">
      <circle cx="9" cy="9" r="8" fill="none" stroke="currentColor" stroke-width="1.5" />
      <rect x="8.1" y="7.6" width="1.8" height="5.6" rx="0.9" fill="currentColor" />
      <circle cx="9" cy="5.1" r="1.1" fill="currentColor" />
    </svg>
  );
}

export function LockIcon() {
  return (
    <svg width="25" height="30" viewBox="0 0 25 30" aria-hidden="true">
      <path d="M6.5 13V9a6 6 0 0 1 12 0v4" fill="none" stroke="currentColor" stroke-width="2.6" />
      <rect x="2.5" y="13" width="20" height="15" rx="3.5" fill="currentColor" />
      <circle cx="12.5" cy="19.5" r="2.2" fill="#111A26" />
      <rect x="11.5" y="20" width="2" height="4.5" rx="1" fill="#111A26" />
    </svg>
  );
}

export function CoinIcon() {
  return (
    <svg width="24" height="24" viewBox="0 0 24 24" aria-hidden="true">
      <defs>
        <linearGradient id="coin-grad" x1="0" y1="0" x2="1" y2="1">
          <stop offset="0" stop-color="#FFD66B" />
          <stop offset="1" stop-color="#E89B1C" />
        </linearGradient>
      </defs>
      <circle cx="12" cy="12" r="10.5" fill="url(#coin-grad)" />
      <circle cx="12" cy="12" r="7.2" fill="none" stroke="#B86F0A" stroke-width="1.4" />
      <path d="M9 8.5l3 7 3-7" fill="none" stroke="#8A5206" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round" />
    </svg>
  );
}
