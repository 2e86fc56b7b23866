// The simulator's workbench page in a real browser (Debian's chromium, headless,
// driven by puppeteer-core), with the add-in driven by the console host as
// scripts/demo drives it:
// - the demo day's sale is on the tape with its positions, its total and a QR
//   code that decodes (zbarimg) to the receipt's own fiscal attributes; a
//   screenshot of the tape goes to the build folder;
// - a fault armed on the page makes the add-in's next call fail with the last
//   error it should, and the page shows that the fault was used;
// - a receipt repeated under its identifier shows as a repeat beside the
//   receipt and in the request log;
// - nothing the page loads or asks for leaves 127.0.0.1.
//
//   VELTO_BUILD=build/dev node --test tests/browser/workbench.test.mjs
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import puppeteer from 'puppeteer-core';

const run = promisify(execFile);
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const build = path.resolve(root, process.env.VELTO_BUILD || 'build/dev');
const simulatorPath = path.join(build, 'tools/register-sim/register-sim');
const hostPath = path.join(build, 'tools/addin-host/addin-host');
const addinPath = path.join(build, 'VeltoAddInNative_64.so');
const demo = path.join(root, 'tools/addin-host/demo');
const out = path.join(build, 'browser');
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';

mkdirSync(out, { recursive: true });

// ---- The tools ------------------------------------------------------------------

const simulators = [];

// A simulator on a free port; its first line names its address.
function startSimulator(name) {
  return new Promise((resolve, reject) => {
    const child = spawn(simulatorPath, ['--port', '0', '--max-seconds', '600'], {
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    simulators.push(child);
    let log = '';
    child.stderr.on('data', (chunk) => { log += chunk; });
    child.on('exit', () => writeFileSync(path.join(out, name + '-register-sim.log'), log));
    let first = '';
    child.stdout.on('data', (chunk) => {
      first += chunk;
      const match = /^listening on (http:\/\/127\.0\.0\.1:\d+)\n/.exec(first);
      if (match) resolve(match[1]);
    });
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error('register-sim ended with ' + code)));
  });
}

// The console host with the built add-in; a failed call is no exception here.
async function host(url, ...args) {
  try {
    const { stdout } = await run(hostPath, ['--addin', addinPath, '--var', 'SIM_URL=' + url, ...args],
      { cwd: demo, env: { ...process.env, TMPDIR: out }, timeout: 120000 });
    return { code: 0, output: stdout };
  } catch (error) {
    if (error.code === undefined || typeof error.code !== 'number') throw error;
    return { code: error.code, output: error.stdout };
  }
}

// ---- The browser ----------------------------------------------------------------

let browser;
let profile;
const requested = [];  // every URL any page of the browser asked for

before(async () => {
  profile = mkdtempSync(path.join(tmpdir(), 'workbench-chromium-'));
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: profile,
    // The machine's network is closed: chromium must not try to reach out, and
    // any name but the loopback's resolves to nothing.
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1'],
  });
});

after(async () => {
  await browser?.close();
  for (const child of simulators) child.kill('SIGTERM');
  if (profile) rmSync(profile, { recursive: true, force: true });
});

async function openPage(url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000 });
  page.on('request', (request) => requested.push(request.url()));
  await page.goto(url + '/ui/', { waitUntil: 'load' });
  return page;
}

// The text of the page's element, once it holds `expected`.
async function waitForText(page, selector, expected) {
  await page.waitForFunction((s, e) => [...document.querySelectorAll(s)]
    .some((node) => node.textContent.includes(e)), { timeout: 10000 }, selector, expected);
}

// ---- The checks -----------------------------------------------------------------

test('the demo day\'s sale is on the tape with its positions, total and QR code', async () => {
  const url = await startSimulator('demo-day');
  const day = await host(url, 'script', path.join(demo, 'shift.txt'));
  assert.equal(day.code, 0, day.output);
  const sale = /\] ProcessCheck s:1 b:false @sale\.xml out\n[\s\S]*?DateTime="([^"]+)" CheckNumber="(\d+)"[^>]*FiscalSign="(\d+)"/
    .exec(day.output);
  assert.ok(sale, 'the sale\'s output parameters');
  const [, dateTime, documentNumber, fiscalSign] = sale;
  const storage = /FNSerialNumber="(\d+)"/.exec(day.output)[1];

  const page = await openPage(url);
  const receipt = `.doc[data-kind=receipt][data-fd="${documentNumber}"]`;
  await page.waitForSelector(receipt, { timeout: 10000 });
  const text = await page.$eval(receipt, (node) => node.innerText);
  for (const expected of ['КАССОВЫЙ ЧЕК', 'ПРИХОД', 'Хлеб ржаной', '2 x 45.50', '=91.00',
    'Молоко 3,2% 1 л', '=89.90', 'НДС 10%', 'ИТОГ', '=180.90', 'НАЛИЧНЫМИ', '=100.00',
    'БЕЗНАЛИЧНЫМИ', '=80.90', 'Иванова Анна', fiscalSign]) {
    assert.ok(text.includes(expected), `"${expected}" on the receipt:\n${text}`);
  }

  // The QR code as the page draws it, read back by a barcode reader.
  const picture = path.join(out, 'receipt-qr.png');
  await (await page.$(receipt + ' .qr .picture svg')).screenshot({ path: picture });
  const { stdout: decoded } = await run('zbarimg', ['--quiet', '--raw', picture]);
  const stamp = dateTime.slice(0, 16).replace(/[-:]/g, '');  // 2024-03-05T10:20 -> 20240305T1020
  assert.equal(decoded.trim(),
    `t=${stamp}&s=180.90&fn=${storage}&i=${documentNumber}&fp=${fiscalSign}&n=1`);

  // The whole day, newest first: the close on top, the opening at the bottom.
  const kinds = await page.$$eval('#tape .doc', (docs) => docs.map((d) => d.dataset.kind));
  assert.deepEqual(kinds, ['shiftClose', 'settlements', 'copy', 'text', 'cashOut', 'cashIn',
    'xReport', 'correction', 'receipt', 'shiftOpen']);
  await waitForText(page, '#marks td', '04601234567890');
  await page.screenshot({ path: path.join(out, 'workbench-tape.png'), fullPage: true });
  await page.close();
});

test('a fault armed on the page fails the add-in\'s next call, and the page shows it used', async () => {
  const url = await startSimulator('faults');
  const opened = await host(url, 'call', 'ConnectEquipment', 'out', 's:ККТ', '@connect.xml', ';',
    'OpenShift', 's:1', '@cashier.xml', 'out');
  assert.equal(opened.code, 0, opened.output);

  const page = await openPage(url);
  // The kinds come with the page's first state; until then there is nothing to choose.
  await page.waitForSelector('#arm select[name=kind] option[value=receipt]', { timeout: 10000 });
  await page.select('#arm select[name=fault]', 'refuse');
  await page.select('#arm select[name=kind]', 'receipt');
  await page.$eval('#arm input[name=code]', (input) => { input.value = '117'; });
  await page.$eval('#arm input[name=message]', (input) => { input.value = 'Нет связи с ОФД более 30 дней'; });
  await page.click('#arm button[type=submit]');
  await waitForText(page, '#armed li', 'отказ 117 «Нет связи с ОФД более 30 дней»');
  await waitForText(page, '#alerts', 'взведено неисправностей: 1');

  const refused = await host(url, 'call', 'ConnectEquipment', 'out', 's:ККТ', '@connect.xml', ';',
    'ProcessCheck', 's:1', 'b:false', '@sale.xml', 'out');
  assert.notEqual(refused.code, 0);
  assert.match(refused.output, /GetLastError: 0 Код ошибки 117 Нет связи с ОФД более 30 дней\n/);

  await waitForText(page, '#used li', 'сработала на POST /api012/v1/receipt.json');
  await waitForText(page, '#armed li', 'нет');
  await waitForText(page, '#requests .fault', 'Неисправность: следующая операция «чек');

  // A condition from its switch: out of paper, the X report is refused until
  // the paper is back.
  await page.click('input[data-condition=paperOut]');
  await waitForText(page, '#alerts', 'нет бумаги');
  const noPaper = await host(url, 'call', 'ConnectEquipment', 'out', 's:ККТ', '@connect.xml', ';',
    'PrintXReport', 's:1', 'out');
  assert.match(noPaper.output, /GetLastError: 0 Код ошибки 40 Нет бумаги в принтере ККТ\n/);
  await page.click('#clear');
  await page.waitForFunction(() => document.getElementById('alerts').hidden, { timeout: 10000 });
  const paperBack = await host(url, 'call', 'ConnectEquipment', 'out', 's:ККТ', '@connect.xml', ';',
    'PrintXReport', 's:1', 'out');
  assert.equal(paperBack.code, 0, paperBack.output);
  await page.close();
});

test('a receipt repeated under its identifier shows as a repeat beside it and in the log', async () => {
  const url = await startSimulator('repeat');
  const post = (target, body) => fetch(url + target, {
    method: 'POST',
    headers: { Authorization: 'Basic ' + Buffer.from('su:47').toString('base64') },
    body,
  }).then((answer) => answer.text());
  await post('/api012/v1/cycleopen.json', '{"document":{}}');
  const sale = '{"document":{"paymentAttr":1,"cash":"91.00","operations":[{"name":"Хлеб","cost":"91.00"}]}}';
  const first = await post('/api012/v1/receipt.json?externalId=1710000001', sale);
  assert.equal(await post('/api012/v1/receipt.json?externalId=1710000001', sale), first);

  const page = await openPage(url);
  await waitForText(page, '.doc[data-kind=receipt] .repeat',
    'повтор: ответ на запрос externalId 1710000001');
  await waitForText(page, '#requests summary .repeat', 'повтор запроса externalId 1710000001');
  assert.equal(await page.$$eval('#tape .doc[data-kind=receipt]', (docs) => docs.length), 1);
  await page.close();
});

test('the page loads and asks nothing beyond 127.0.0.1, whatever the register printed', async () => {
  const url = await startSimulator('offline');
  // A text whose line is markup: the page must show it as text, not load it.
  const markup = '<img src="http://tracker.example/pixel.png" onerror="document.title=1">';
  const printed = await fetch(url + '/api012/v1/print/filename.bb', {
    method: 'POST',
    headers: { Authorization: 'Basic ' + Buffer.from('su:47').toString('base64') },
    body: '[left]' + markup + '[/left][qrcode]https://example.ru/otzyv[/qrcode]',
  });
  assert.equal(printed.status, 200);

  const page = await openPage(url);
  const failed = [];
  page.on('requestfailed', (request) => failed.push(request.url()));
  await waitForText(page, '#link', 'обновлено');
  await waitForText(page, '#state', 'РН ККТ');
  await waitForText(page, '.doc[data-kind=text]', markup);
  assert.equal(await page.$$eval('#tape img', (images) => images.length), 0);
  assert.notEqual(await page.title(), '1');
  await page.close();
  assert.ok(requested.length > 0);
  // data: addresses (the page's empty icon) are no requests on the network.
  const outside = requested.filter((address) => !address.startsWith('http://127.0.0.1:') &&
    !address.startsWith('data:'));
  assert.deepEqual(outside, []);
  assert.deepEqual(failed, []);
});
