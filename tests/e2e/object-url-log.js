// Logs a page's object URLs before its scripts run: each made URL with the address of the
// response its blob came from, and each revoked one. In the page,
// window.__objectUrls.held() lists the addresses of the URLs still held, in order of making,
// and window.__objectUrls.made() those of every URL made.
export function logObjectUrls(page) {
  return page.addInitScript(() => {
    const created = [];
    const revoked = new Set();
    const blob = Response.prototype.blob;
    Response.prototype.blob = async function () {
      const value = await blob.call(this);
      value.address = this.url;
      return value;
    };
    const create = URL.createObjectURL.bind(URL);
    const revoke = URL.revokeObjectURL.bind(URL);
    URL.createObjectURL = (value) => {
      const url = create(value);
      created.push({ url, address: value.address });
      return url;
    };
    URL.revokeObjectURL = (url) => {
      revoked.add(url);
      revoke(url);
    };
    window.__objectUrls = {
      held: () => created.filter((entry) => !revoked.has(entry.url)).map((entry) => entry.address),
      made: () => created.map((entry) => entry.address),
      last: () => created.at(-1)?.url,
    };
  });
}
