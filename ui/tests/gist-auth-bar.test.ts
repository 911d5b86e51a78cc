import { beforeEach, describe, expect, it, vi } from 'vitest';
import { GistAuthBar } from '../src/gists';
import type { AuthStatus } from '../src/bridge/schemas';

beforeEach(() => {
  document.body.innerHTML = '';
});

describe('GistAuthBar', () => {
  it.each<[string, AuthStatus, boolean, string, string]>([
    ['not signed in', { signedIn: false, username: null }, false, 'Not connected', 'Connect'],
    ['signed in this run', { signedIn: true, username: 'octocat' }, true, 'octocat', 'Disconnect'],
    // After a restart the token is held but the login is not known.
    ['holding a token without a name', { signedIn: true, username: null }, true, 'Connected', 'Disconnect'],
  ])('shows %s', (_name, status, connected, text, button) => {
    const bar = new GistAuthBar(document.body);
    bar.updateState(status);
    expect(document.querySelector('.gist-status-dot')!.classList.contains('connected')).toBe(connected);
    expect(document.querySelector('.gist-user-name')!.textContent).toBe(text);
    expect(document.querySelector('#gist-auth-btn')!.textContent).toBe(button);
  });

  it('starts not connected, and the button calls what it shows', () => {
    const bar = new GistAuthBar(document.body);
    const connect = vi.fn();
    const disconnect = vi.fn();
    bar.onConnect(connect);
    bar.onDisconnect(disconnect);
    const button = document.querySelector<HTMLButtonElement>('#gist-auth-btn')!;
    expect([document.querySelector('.gist-user-name')!.textContent, button.textContent]).toEqual(['Not connected', 'Connect']);
    button.click();
    bar.updateState({ signedIn: true, username: null });
    button.click();
    expect(connect).toHaveBeenCalledTimes(1);
    expect(disconnect).toHaveBeenCalledTimes(1);
  });

  it('shows the device code under the bar, replaces it, and removes it', () => {
    const panel = document.body;
    const bar = new GistAuthBar(panel);
    panel.appendChild(document.createElement('section'));
    const codes = () => [...document.querySelectorAll('.gist-device-box code.gist-device-code')].map((el) => el.textContent);
    bar.showDeviceCode({ userCode: 'WDJB-MJHT', verificationUrl: 'https://github.com/login/device', expiresIn: 900 });
    expect(codes()).toEqual(['WDJB-MJHT']);
    expect(document.querySelector('#gist-auth-bar')!.nextElementSibling!.className).toBe('gist-device-box');
    expect(document.querySelector('.gist-device-box')!.textContent).toContain('Enter this code at github.com/login/device:');
    bar.showDeviceCode({ userCode: '<b>NEW</b>', verificationUrl: 'https://github.com/login/device', expiresIn: 900 });
    expect(codes()).toEqual(['<b>NEW</b>']);
    expect(document.querySelector('.gist-device-box b')).toBeNull();
    bar.updateState({ signedIn: true, username: 'octocat' });
    expect(codes()).toEqual([]);
    bar.showDeviceCode({ userCode: 'ABCD-EFGH', verificationUrl: 'https://github.com/login/device', expiresIn: 900 });
    bar.clearDeviceCode();
    expect(codes()).toEqual([]);
  });
});
