import { useEffect, useRef, useState } from 'preact/hooks';
import { Autostart, logout, openDashboard, Referral } from '../account.js';
import { Boost, boostButton } from '../boost.js';
import { Connection, connectionView } from '../connection.js';
import { Earnings, refreshTooltip } from '../earnings.js';
import { earningsText, uptimeText } from '../format.js';
import { navigate, ROUTE_SIGN_IN } from '../router.js';
import wifiUrl from '../assets/icon_wifi.png';
import { useOnce, useStore } from './hooks.js';
import {
  ClockIcon,
  CoinIcon,
  Dots,
  InfoIcon,
  LockIcon,
  Logo,
  LogoutIcon,
  RefreshIcon,
  WifiGrey,
} from './icons.jsx';

export const NETWORK_QUALITY = 0.75;
const MENU_CLOSE_MS = 3000;

export function Home({ host }) {
  const models = useOnce(() => ({
    connection: new Connection(host),
    earnings: new Earnings(host),
    boost: new Boost(host),
    autostart: new Autostart(host),
    referral: new Referral(host),
  }));

  useEffect(() => {
    const { connection, earnings, boost, autostart, referral } = models;
    referral.load();
    connection.start();
    earnings.start();
    boost.start();
    autostart.load();
    return () => {
      connection.stop();
      earnings.stop();
      boost.stop();
      referral.stop();
    };
  }, [models]);

  const conn = useStore(models.connection);
  const view = connectionView(conn);

  return (
    <main class="screen home">
      <Header host={host} autostart={models.autostart} />
      <StatusPill view={view} earnings={models.earnings} />
      {view.reasonLine && <p class="reason-line">{view.reasonLine}</p>}
      <div class="wifi">
        {conn.connected ? <img src={wifiUrl} width="104" height="104" alt="Connected" /> : <WifiGrey />}
      </div>
      <Figures connected={conn.connected} earnings={models.earnings} />
      <button
        class={'btn btn-connection ' + (view.button.action === 'disconnect' ? 'btn-disconnect' : 'btn-primary')}
        disabled={view.button.disabled}
        onClick={() => {
          if (view.button.action === 'connect') models.connection.connect();
          else if (view.button.action === 'disconnect') models.connection.disconnect();
        }}
      >
        {view.button.text}
      </button>
      {view.lostLine && <p class="lost-line">{view.lostLine}</p>}
      <BoostCard boost={models.boost} />
      <BottomButtons host={host} referral={models.referral} />
    </main>
  );
}

function Header({ host, autostart }) {
  const [open, setOpen] = useState(false);
  const closeTimer = useRef(null);
  const { enabled } = useStore(autostart);

  const clearClose = () => {
    clearTimeout(closeTimer.current);
    closeTimer.current = null;
  };
  useEffect(() => clearClose, []);

  return (
    <header class="header">
      <Logo width={104} height={40} />
      <div class="menu-anchor">
        <button class="icon-btn" aria-label="Menu" onClick={() => setOpen(!open)}>
          <Dots />
        </button>
        {open && (
          <div
            class="menu"
            onMouseEnter={clearClose}
            onMouseLeave={() => {
              clearClose();
              closeTimer.current = setTimeout(() => setOpen(false), MENU_CLOSE_MS);
            }}
          >
            <div class="menu-row">
              <span>Autostart</span>
              <button
                class={'switch' + (enabled ? ' on' : '')}
                role="switch"
                aria-checked={enabled}
                aria-label="Autostart"
                onClick={() => autostart.toggle()}
              >
                <span class="knob" />
              </button>
            </div>
            <div class="menu-divider" />
            <button class="menu-row menu-logout" onClick={() => logout(host, () => navigate(ROUTE_SIGN_IN))}>
              <span>Logout</span>
              <LogoutIcon />
            </button>
          </div>
        )}
      </div>
    </header>
  );
}

function StatusPill({ view, earnings }) {
  const e = useStore(earnings);
  const tip = refreshTooltip(e);
  return (
    <div class="pill">
      <span class="dot" style={{ background: view.pill.color }} />
      <span class="pill-text">{view.pill.text}</span>
      <div class="refresh-wrap">
        <button
          class="icon-btn refresh"
          aria-label="Refresh"
          aria-disabled={e.refreshDisabled}
          onClick={() => earnings.refresh()}
        >
          <RefreshIcon className={e.refreshing ? 'spin' : ''} />
        </button>
        <div class="tooltip" role="tooltip">
          {tip.icon === 'clock' ? <ClockIcon /> : <RefreshIcon />}
          <span>{tip.text}</span>
        </div>
      </div>
    </div>
  );
}

function Figures({ connected, earnings }) {
  const { record } = useStore(earnings);
  return (
    <section class="figures">
      {connected ? (
        <p class="figure">
          <span class="label">Network quality:</span>
          <span class="value">{Math.round(NETWORK_QUALITY * 100)}%</span>
        </p>
      ) : (
        <p class="figure restart-hint">Connect to the internet to restart earning.</p>
      )}
      <p class="figure">
        <span class="label">Earnings:</span>
        <span class="value">
          <CoinIcon />
          {earningsText(record)}
        </span>
      </p>
      <p class="figure">
        <span class="label">Uptime:</span>
        <span class="value">{uptimeText(record)}</span>
      </p>
    </section>
  );
}

function BoostCard({ boost }) {
  const s = useStore(boost);
  const [info, setInfo] = useState(false);
  const b = boostButton(s);
  return (
    <section class="card boost">
      <div class="boost-title">
        <h2>Claim Daily Boost</h2>
        <button class="icon-btn info" aria-label="About the daily boost" onClick={() => setInfo(!info)}>
          <InfoIcon />
        </button>
        {info && (
          <div class="bubble">
            <p>Stay connected for at least 10 minutes every day to unlock rewards!</p>
            <p>Each day = more points. Day 7? Big bonus {'\u{1F525}'}</p>
            <p>Miss a day? Ups... streak resets.</p>
          </div>
        )}
      </div>
      {b.kind === 'claim' ? (
        <button class="btn btn-violet" onClick={() => boost.claim()}>
          {b.text}
        </button>
      ) : (
        <button class={'btn btn-inert' + (b.kind === 'boosted' ? ' btn-violet' : '')} disabled>
          {b.lock && <LockIcon />}
          <span>{b.text}</span>
        </button>
      )}
    </section>
  );
}

function BottomButtons({ host, referral }) {
  const { copied } = useStore(referral);
  return (
    <div class="bottom-buttons">
      <button class="btn btn-secondary" onClick={() => openDashboard(host)}>
        Open Dashboard
      </button>
      <button class={'btn ' + (copied ? 'btn-primary' : 'btn-secondary')} onClick={() => referral.copy()}>
        {copied ? 'Copied' : 'Refer a friend'}
      </button>
    </div>
  );
}
