// The workbench page: asks the simulator for its state every second and lays
// it out; arms and clears faults through the control API. Every text from the
// register's requests is set as text, never as markup: only the QR pictures,
// which the simulator draws itself, go in as SVG.
'use strict';

const conditionNames = {
  offline: 'касса недоступна',
  paperOut: 'нет бумаги',
  shiftExpired: 'смена старше 24 часов',
  fsNearlyFull: 'память ФН почти заполнена',
  fsClosed: 'ФН закрыт',
};

let version = 0;
let kindsShown = false;
const openRequests = new Set();

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

function renderDocument(doc) {
  const box = el('div', 'doc ' + doc.kind);
  box.dataset.kind = doc.kind;
  if (doc.fd !== undefined) box.dataset.fd = doc.fd;
  const head = el('div', 'head');
  head.append(el('span', '', '№ ' + doc.id + ' на ленте'), el('span', '', doc.time));
  box.append(head);
  // The document's request came again under its identifier and got its answer
  // again: nothing new was printed for it.
  for (const mark of doc.repeats || []) {
    box.append(el('div', 'repeat', mark.time + ' ' + mark.text));
  }
  for (const row of doc.rows) {
    if (row.rule) {
      box.append(el('div', 'rule'));
    } else if (row.c !== undefined) {
      box.append(el('div', 'c', row.c));
    } else if (row.qr !== undefined) {
      const qr = el('div', 'qr');
      qr.dataset.qr = row.qr;
      const picture = el('div', 'picture');
      picture.innerHTML = row.svg;  // drawn by the simulator from the code's modules
      qr.append(picture, el('div', 'text', row.qr));
      box.append(qr);
    } else {
      const line = el('div', 'row');
      line.append(el('span', '', row.l || ''), el('span', '', row.r || ''));
      box.append(line);
    }
  }
  return box;
}

function renderTape(tape) {
  const box = document.getElementById('tape');
  if (tape.length === 0) return;
  box.replaceChildren(...tape.map(renderDocument));
}

function pairs(title, list) {
  const part = el('div');
  part.append(el('h3', '', title));
  const dl = el('dl');
  for (const [name, value, warn] of list) {
    dl.append(el('dt', '', name), el('dd', warn ? 'warn' : '', String(value)));
  }
  part.append(dl);
  return part;
}

function renderState(reg) {
  const s = reg.shift;
  let shiftState = s.open ? 'открыта' : 'закрыта';
  if (s.expired) shiftState = 'открыта, превысила 24 часа';
  const age = s.open ? Math.floor(s.ageMinutes / 60) + ' ч ' + (s.ageMinutes % 60) + ' мин' : '—';
  const phases = { fiscal: 'фискальный режим', ready: 'не зарегистрирован', closed: 'закрыт' };
  const r = reg.registration;
  const box = el('div', 'state');
  box.append(
    pairs('Смена', [
      ['Номер', s.number],
      ['Состояние', shiftState, s.expired],
      ['Открыта', s.openedAt ? s.openedAt.replace('T', ' ').replace('Z', '') : '—'],
      ['Длится', age, s.expired],
      ['Чеков в смене', s.receipts],
      ['Последний ФД', reg.lastDocument],
    ]),
    pairs('Наличные', [
      ['В кассе', reg.cash.drawer],
      ['Внесено за смену', reg.cash.in],
      ['Выплачено за смену', reg.cash.out],
    ]),
    pairs('Счетчики смены', reg.sales.map((t) => [t.name, t.count + ' на ' + t.amount])),
    pairs('Коррекции', reg.corrections.map((t) => [t.name, t.count + ' на ' + t.amount])),
    pairs('ФН и ОФД', [
      ['Номер ФН', reg.storage.number],
      ['ФН', phases[reg.storage.phase] || reg.storage.phase, reg.storage.phase !== 'fiscal'],
      ['Память ФН', reg.storage.nearlyFull ? 'почти заполнена' : 'в норме', reg.storage.nearlyFull],
      ['Не передано в ОФД', reg.backlog.count],
      ['Первый непереданный ФД', reg.backlog.count ? reg.backlog.firstNumber + ' от ' +
        reg.backlog.firstTime.replace('T', ' ').replace('Z', '') : '—'],
    ]),
    pairs('Регистрация', [
      ['РН ККТ', r.regNumber],
      ['Пользователь', r.owner],
      ['ИНН', r.inn],
      ['Адрес', r.address],
      ['Место расчетов', r.place],
      ['ОФД', r.ofd + (r.ofdInn ? ', ИНН ' + r.ofdInn : '')],
      ['Сайт ФНС', r.ftsSite],
      ['СНО (маска)', r.taxes],
      ['Признаки агента (маска)', r.agentFlags],
      ['Отчет о регистрации', r.documentNumber ? 'ФД ' + r.documentNumber + ' от ' + r.date : r.date],
    ]),
  );
  document.getElementById('state').replaceChildren(box);
}

function renderFaults(faults) {
  if (!kindsShown) {
    const select = document.querySelector('#arm select[name=kind]');
    for (const kind of faults.kinds) {
      const option = el('option', '', kind.label);
      option.value = kind.id;
      select.append(option);
    }
    kindsShown = true;
  }
  const active = [];
  for (const input of document.querySelectorAll('[data-condition]')) {
    const on = faults.conditions[input.dataset.condition];
    input.checked = on;
    if (on) active.push(conditionNames[input.dataset.condition]);
  }
  const armed = document.getElementById('armed');
  armed.replaceChildren(...(faults.armed.length
    ? faults.armed.map((f) => el('li', 'armed', '№ ' + f.id + ': ' + f.text))
    : [el('li', 'empty', 'нет')]));
  const used = document.getElementById('used');
  used.replaceChildren(...(faults.used.length
    ? faults.used.map((f) => el('li', 'used', f.usedAt + ' № ' + f.id + ': ' + f.text +
        ' — сработала на ' + f.request))
    : [el('li', 'empty', 'нет')]));
  if (faults.armed.length) active.push('взведено неисправностей: ' + faults.armed.length);
  const alerts = document.getElementById('alerts');
  alerts.hidden = active.length === 0;
  alerts.textContent = active.length ? 'Неисправности: ' + active.join('; ') : '';
}

function renderMarks(marks) {
  document.querySelector('#marks tbody').replaceChildren(...marks.map((m) => {
    const tr = el('tr');
    tr.append(el('td', '', m.time), el('td', '', m.mark.replace(/\x1d/g, '<GS>')),
      el('td', '', m.gtin || '—'), el('td', m.valid ? '' : 'warn', m.valid ? 'код верен' : 'код неверен'));
    return tr;
  }));
}

function renderRequests(requests) {
  document.getElementById('requests').replaceChildren(...requests.map((r) => {
    const box = el('details', 'request');
    box.open = openRequests.has(r.id);
    box.addEventListener('toggle', () => {
      if (box.open) openRequests.add(r.id); else openRequests.delete(r.id);
    });
    const status = r.status === 0 ? 'нет ответа' : String(r.status);
    const summary = el('summary');
    summary.append(el('span', '', r.time + ' ' + r.method + ' ' + r.target + ' → '),
      el('span', r.status === 200 ? '' : 'status-bad', status),
      el('span', '', r.note ? ' ' + r.note : ''));
    if (r.repeat) summary.append(el('span', 'repeat', ' — ' + r.repeat));
    box.append(summary);
    if (r.fault) box.append(el('div', 'fault', 'Неисправность: ' + r.fault));
    box.append(el('div', '', 'Запрос:'), el('pre', '', r.request || '(пусто)'),
      el('div', '', 'Ответ:'), el('pre', '', r.answer || '(пусто)'));
    return box;
  }));
}

async function refresh() {
  const link = document.getElementById('link');
  try {
    const answer = await fetch('state.json?since=' + version, { cache: 'no-store' });
    const state = await answer.json();
    link.textContent = 'обновлено ' + new Date().toLocaleTimeString('ru-RU');
    link.classList.remove('bad');
    if (state.register === undefined) return;
    version = state.version;
    renderTape(state.tape);
    renderState(state.register);
    renderFaults(state.faults);
    renderMarks(state.marks);
    renderRequests(state.requests);
  } catch (error) {
    link.textContent = 'нет связи с симулятором';
    link.classList.add('bad');
  }
}

async function control(path, body) {
  const error = document.getElementById('fault-error');
  try {
    const answer = await fetch('../control/' + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body || {}),
    });
    const result = await answer.json();
    error.textContent = result.ok ? '' : result.error;
  } catch (e) {
    error.textContent = 'симулятор не ответил';
  }
  await refresh();
}

function showFields() {
  const fault = document.querySelector('#arm select[name=fault]').value;
  for (const label of document.querySelectorAll('#arm [data-for]')) {
    label.hidden = label.dataset.for !== fault;
  }
}

document.getElementById('arm').addEventListener('submit', (event) => {
  event.preventDefault();
  const form = event.target;
  const request = { fault: form.fault.value, kind: form.kind.value };
  if (request.fault === 'refuse') {
    request.code = Number(form.code.value);
    request.message = form.message.value;
  }
  if (request.fault === 'delay') request.seconds = Number(form.seconds.value);
  control('faults', request);
});
document.querySelector('#arm select[name=fault]').addEventListener('change', showFields);
document.getElementById('clear').addEventListener('click', () => control('clear'));
for (const input of document.querySelectorAll('[data-condition]')) {
  input.addEventListener('change', () =>
    control('faults', { fault: input.dataset.condition, on: input.checked }));
}

showFields();
refresh();
setInterval(refresh, 1000);
