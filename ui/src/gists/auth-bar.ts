// The connection bar at the top of the gist side: the account's state, the Connect/Disconnect
// button and, during a sign-in, the device code to enter on GitHub. It only shows; the sign-in
// itself is the gist actions', wired by the start-up routine. The name and the code come from
// GitHub and are only ever set as text.
import type { AuthStatus, DeviceCodeInfo } from '../bridge';
import { element } from '../common';
import { GIST_MESSAGES } from './gist-texts';

type Callback<A extends unknown[]> = ((...args: A) => void) | null;

export class GistAuthBar {
  readonly bar: HTMLDivElement;
  private readonly dot: HTMLSpanElement;
  private readonly userName: HTMLSpanElement;
  private readonly button: HTMLButtonElement;
  private deviceBox: HTMLDivElement | null = null;
  private connected = false;
  private connectCallback: Callback<[]> = null;
  private disconnectCallback: Callback<[]> = null;

  constructor(readonly container: HTMLElement) {
    this.bar = element('div', 'gist-auth-bar');
    this.bar.id = 'gist-auth-bar';
    this.dot = element('span', 'gist-status-dot');
    this.userName = element('span', 'gist-user-name');
    this.button = element('button', 'gist-auth-btn');
    this.button.id = 'gist-auth-btn';
    this.button.type = 'button';
    this.bar.append(this.dot, this.userName, this.button);
    container.prepend(this.bar);
    this.show(false, GIST_MESSAGES.notConnected);
    this.button.addEventListener('click', () => {
      if (this.connected) this.disconnectCallback?.();
      else this.connectCallback?.();
    });
  }

  onConnect(callback: () => void): void {
    this.connectCallback = callback;
  }

  onDisconnect(callback: () => void): void {
    this.disconnectCallback = callback;
  }

  /**
   * A held token counts as connected even without a name: right after a restart the back end
   * has the token but no login, and "Connect" would run a needless new sign-in.
   */
  updateState(status: AuthStatus): void {
    this.clearDeviceCode();
    if (status.signedIn) this.show(true, status.username ?? GIST_MESSAGES.connectedWithoutName);
    else this.show(false, GIST_MESSAGES.notConnected);
  }

  showDeviceCode(info: DeviceCodeInfo): void {
    this.clearDeviceCode();
    const box = element('div', 'gist-device-box');
    const code = element('code', 'gist-device-code', info.userCode);
    box.append(element('p', 'gist-device-text', GIST_MESSAGES.deviceCodePrompt), code);
    this.bar.after(box);
    this.deviceBox = box;
  }

  clearDeviceCode(): void {
    this.deviceBox?.remove();
    this.deviceBox = null;
  }

  private show(connected: boolean, text: string): void {
    this.connected = connected;
    this.dot.classList.toggle('connected', connected);
    this.userName.textContent = text;
    this.userName.title = text;
    this.button.textContent = connected ? GIST_MESSAGES.disconnect : GIST_MESSAGES.connect;
  }
}
