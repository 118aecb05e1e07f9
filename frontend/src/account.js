// The smaller pieces of the home and sign-in screens: start at login, the referral link, the dashboard, sign-in
// and sign-out.
import { Store, Timers } from './store.js';
import { errorText, unexpectedAnswer } from './format.js';

export const COPIED_MS = 2000;

export class Autostart extends Store {
  constructor(host) {
    super({ enabled: false });
    this.host = host;
  }

  async load() {
    try {
      const enabled = Boolean(await this.host.call('IsAutoStartEnabled'));
      this.set({ enabled });
      this.host.info('Autostart status: ' + enabled);
    } catch (err) {
      this.host.error('Fetch autostart status: ' + errorText(err));
    }
  }

  // The switch moves at once and moves back when the change fails.
  async toggle() {
    const enable = !this.state.enabled;
    this.set({ enabled: enable });
    try {
      await this.host.call(enable ? 'EnableAutoStart' : 'DisableAutoStart');
      this.host.info(enable ? 'Autostart enabled' : 'Autostart disabled');
    } catch (err) {
      this.set({ enabled: !enable });
      this.host.error((enable ? 'Enable autostart: ' : 'Disable autostart: ') + errorText(err));
    }
  }
}

export class Referral extends Store {
  constructor(host) {
    super({ link: '', copied: false });
    this.host = host;
    this.timers = new Timers();
    this.copiedTimer = null;
  }

  async load() {
    try {
      const link = await this.host.call('ReferralLink');
      // Anything but a text keeps the link already shown.
      if (typeof link !== 'string') throw unexpectedAnswer(link);
      this.set({ link });
    } catch (err) {
      this.host.error('Get referral link: ' + errorText(err));
    }
  }

  stop() {
    this.timers.stop();
  }

  async copy() {
    const { link } = this.state;
    this.host.info('Copying to clipboard: ' + link);
    try {
      await this.host.setClipboard(link);
    } catch (err) {
      // Saying "Copied" after a failed copy would mislead; only the log tells of the failure.
      this.host.error('Clipboard: ' + errorText(err));
      return;
    }
    this.timers.cancel(this.copiedTimer);
    this.set({ copied: true });
    this.copiedTimer = this.timers.after(COPIED_MS, () => this.set({ copied: false }));
  }
}

export async function openDashboard(host) {
  try {
    host.openURL(await host.call('DashboardLink'));
  } catch (err) {
    host.error('Open dashboard: ' + errorText(err));
  }
}

// Sign-in screen: true when a valid token is already held.
export async function isAuthenticated(host) {
  try {
    return Boolean(await host.call('IsAuthenticated'));
  } catch (err) {
    host.error('Authentication check failed' + errorText(err));
    return false;
  }
}

// "Login" and "Sign up": the identity server's pages open inside the window.
export async function goToLink(host, method) {
  try {
    host.navigate(await host.call(method));
  } catch (err) {
    host.error(`${method}: ` + errorText(err));
  }
}

// The menu's "Logout": clear the token here, then sign out at the identity server too, whose logout page leads
// back to the start page and so to the sign-in screen.
export async function logout(host, toSignIn) {
  host.info('Logout clicked');
  try {
    await host.call('Logout');
  } catch (err) {
    host.error('Logout: ' + errorText(err));
    return;
  }
  try {
    host.navigate(await host.call('LogoutURL'));
  } catch (err) {
    // Signed out here already; show the sign-in screen even if the server's page cannot be reached.
    host.error('LogoutURL: ' + errorText(err));
    toSignIn();
  }
}
