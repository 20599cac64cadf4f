// Links that would open a new browsing context (target "_blank", or ctrl or shift held)
// are handed to the opener instead of the web view.
const OPENED_PROTOCOLS = ['http:', 'https:', 'mailto:', 'tel:'];

window.addEventListener('click', (event) => {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) {
    return;
  }
  const link = event.composedPath().find(
    (element) => element instanceof Element && element.tagName === 'A');
  if (!link || !link.href) {
    return;
  }
  const base = document.querySelector('base');
  const target = link.target || (base && base.target);
  if (target !== '_blank' && !event.ctrlKey && !event.shiftKey) {
    return;
  }
  let address;
  try {
    address = new URL(link.href);
  } catch (_) {
    return;
  }
  if (OPENED_PROTOCOLS.includes(address.protocol)) {
    event.preventDefault();
    window.__SHELL_INTERNALS__.invoke('plugin:opener|open_url', { url: address.href });
  }
});
