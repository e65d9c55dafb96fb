// A person confirms a device code on the reference service's link page in a real
// browser (Debian's Chromium, headless); the device's next poll is "linked".
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const serviceBinary = process.env.VELTO_DEVSERVICE;

function startService(dataDir) {
  const child = spawn(serviceBinary, ['--port', '0', '--data', dataDir, '--max-lifetime', '120'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`service exited with ${code}`)));
    createInterface({ input: child.stdout }).on('line', (line) => {
      const found = line.match(/listening on (\S+)/);
      if (found) resolve({ child, url: found[1] });
    });
  });
}

function launchChromium() {
  // These flags keep Chromium off the network it can't reach here.
  return chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
}

test('confirming the code on the link page links the device', async (t) => {
  assert.ok(serviceBinary, 'VELTO_DEVSERVICE names the service binary');
  const dataDir = mkdtempSync(join(tmpdir(), 'velto-browser-'));
  const { child, url } = await startService(dataDir);
  const browser = await launchChromium();
  t.after(async () => {
    await browser.close();
    child.removeAllListeners('exit');
    child.kill();
    rmSync(dataDir, { recursive: true, force: true });
  });

  const code = await (await fetch(`${url}/auth/device-code`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"platform":"linux"}',
  })).json();
  const pollUrl = `${url}/auth/device-poll/${code.device_id}`;
  assert.equal((await (await fetch(pollUrl)).json()).status, 'pending');

  const page = await browser.newPage();
  await page.goto(`${url}/link?code=${code.code}`);
  assert.match(await page.textContent('body'), /A device is asking to be linked to the Velto account/);
  assert.equal(await page.textContent('.code'), code.code);
  await page.click('#confirm');
  await page.waitForSelector('text=The device is now linked');

  await new Promise((resolve) => setTimeout(resolve, 1100));  // the service's minimum gap between polls
  const linked = await (await fetch(pollUrl)).json();
  assert.equal(linked.status, 'linked');
  assert.equal(linked.server, url);
  assert.match(linked.license_key, /^vk_[0-9a-f]{48}$/);
});
