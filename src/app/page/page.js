// Built-in page for builds without the frontend: exercises the bridge.
const k = window.__KELVRA__;
const $ = (id) => document.getElementById(id);

function show(id, value) {
  $(id).textContent = typeof value === 'string' ? value : JSON.stringify(value);
}

async function boot() {
  if (!k) {
    show('label', 'no bridge');
    return;
  }
  show('label', k.label);
  k.listen('open-file', ({ payload }) => {
    const li = document.createElement('li');
    li.className = 'open-file';
    li.textContent = payload;
    $('events').appendChild(li);
  });
  try {
    const wins = await k.invoke('window_list');
    show('answer', wins.map((w) => w.label).join(', '));
    document.body.dataset.ready = 'yes';
  } catch (e) {
    show('answer', 'failed: ' + e);
  }
  k.invoke('take_pending_file').then((f) => show('pending', f === null ? 'none' : f), (e) => show('pending', 'failed: ' + e));
  k.invoke('no_such_command').then((v) => show('refusal', 'answered ' + JSON.stringify(v)), (e) => show('refusal', e));
  $('quit').addEventListener('click', () => k.invoke('app_quit'));
}

boot();
