// A person confirms a device code on the reference service's link page in a real
// browser (Debian's Chromium, headless); the device's next poll is "linked",
// and a running Velto that shows the code links itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { chromium } from 'playwright-core';

const serviceBinary = process.env.VELTO_DEVSERVICE;
const veltoBinary = process.env.VELTO_BINARY;
// The tests' own bus policy: nothing installed on the machine is started on it.
const testBusConfig = new URL('../harness/session-bus.conf', import.meta.url).pathname;

// Resolves with the first line of a child's output that matches `pattern`;
// fails if the child exits first.
function firstMatch(child, pattern) {
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`${child.spawnfile} exited with ${code}`)));
    createInterface({ input: child.stdout }).on('line', (line) => {
      const found = line.match(pattern);
      if (found) resolve(found);
    });
  });
}

// Resolves once `check` returns something, trying every 100 ms for `ms`.
async function eventually(check, ms) {
  for (const deadline = Date.now() + ms; Date.now() < deadline;) {
    const value = check();
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error(`not within ${ms} ms`);
}

async function startService(dataDir) {
  const child = spawn(serviceBinary, ['--port', '0', '--data', dataDir, '--max-lifetime', '120'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const [, url] = await firstMatch(child, /listening on (\S+)/);
  return { child, url };
}

function readIfThere(path) {
  return existsSync(path) ? readFileSync(path, 'utf8') : '';
}

async function confirmInBrowser(browser, url, code) {
  const page = await browser.newPage();
  await page.goto(`${url}/link?code=${code}`);
  assert.match(await page.textContent('body'), /A device is asking to be linked to the Velto account/);
  assert.equal(await page.textContent('.code'), code);
  await page.click('#confirm');
  await page.waitForSelector('text=The device is now linked');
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

  await confirmInBrowser(browser, url, code.code);

  await new Promise((resolve) => setTimeout(resolve, 1100));  // the service's minimum gap between polls
  const linked = await (await fetch(pollUrl)).json();
  assert.equal(linked.status, 'linked');
  assert.equal(linked.server, url);
  assert.match(linked.license_key, /^vk_[0-9a-f]{48}$/);
});

test('a running Velto links itself once its code is confirmed in the browser', async (t) => {
  assert.ok(veltoBinary, 'VELTO_BINARY names the program');
  const dataDir = mkdtempSync(join(tmpdir(), 'velto-browser-'));
  const { child, url } = await startService(join(dataDir, 'service'));
  // A session bus of its own, so that no other Velto on the test run's bus answers for it.
  const bus = spawn('dbus-daemon', [`--config-file=${testBusConfig}`, '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const [busAddress] = await firstMatch(bus, /^\S+$/);
  const configDir = join(dataDir, 'config');
  const environment = { ...process.env, DBUS_SESSION_BUS_ADDRESS: busAddress, VELTO_CONFIG_DIR: configDir,
                        VELTO_DEFAULT_SERVER: url, QT_QPA_PLATFORM: 'offscreen' };
  delete environment.JOURNAL_STREAM;
  const velto = spawn(veltoBinary, [], { env: environment, stdio: ['ignore', 'ignore', 'inherit'] });
  const browser = await launchChromium();
  t.after(async () => {
    await browser.close();
    velto.kill();
    bus.kill();
    child.removeAllListeners('exit');
    child.kill();
    rmSync(dataDir, { recursive: true, force: true });
  });

  // The code Velto shows is the one it keeps in its state file while linking.
  const [, code] = await eventually(() => readIfThere(join(configDir, 'state.toml')).match(/^linking_code = "(\w+)"$/m), 20000);
  await confirmInBrowser(browser, url, code);

  // Velto's own poll loop finds the link and writes its configuration.
  const config = await eventually(() => readIfThere(join(configDir, 'config.toml')).match(/^license_key = "vk_[0-9a-f]{48}"$/m) &&
                                         readIfThere(join(configDir, 'config.toml')), 30000);
  assert.match(config, new RegExp(`^server = "${url}"$`, 'm'));
});
