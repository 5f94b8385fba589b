// Placeholder page until the real one lands: shows the version through the bridge.
const app = document.getElementById('app')
app.textContent = 'Tallyglass'
if (window.tallyglass) {
  window.tallyglass.call('handler.App.GetVersion', []).then((v) => {
    app.textContent = `Tallyglass ${v}`
  })
}
