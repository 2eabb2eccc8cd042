// Requests to the website's quick-search endpoint: endpoints in order with the one
// that answered last first, a time-out per attempt, one running search at a time
// (a newer one aborts the older), good replies cached, and the cached reply handed
// back with its time when no endpoint answers. It knows nothing of the view.

const SUPERSEDED = 'Search superseded';
// Only this client's own abort errors mean "superseded"; a fetch aborted by its
// time-out carries the same error name but is an ordinary failure.
const supersededErrors = new WeakSet();

function abortError() {
  const error = new Error(SUPERSEDED);
  error.name = 'AbortError';
  supersededErrors.add(error);
  return error;
}

export function isSupersededSearch(error) {
  return supersededErrors.has(error);
}

function timeoutError(timeoutMs) {
  const error = new Error(`No reply within ${timeoutMs} ms`);
  error.name = 'TimeoutError';
  return error;
}

function requestUrl(endpoint, query, kind) {
  const url = new URL(endpoint);
  url.searchParams.set('q', query);
  url.searchParams.set('kind', kind);
  return url.toString();
}

export function createQuickSearchClient({
  endpoints,
  fetchImpl = (...args) => globalThis.fetch(...args),
  cacheRead,
  cacheWrite,
  onActivity = () => {},
  timeoutMs = 5_000,
} = {}) {
  const configured = Array.isArray(endpoints) ? [...endpoints] : [];
  let activeEndpoint = '';
  let running = null;

  function report(state) {
    try {
      onActivity(state);
    } catch (error) {
      console.warn('Quick-search activity report failed.', error);
    }
  }

  function cancel() {
    if (!running) return;
    const run = running;
    running = null;
    run.abort();
    report('cancelled');
  }

  async function attempt(run, endpoint, query, kind) {
    const controller = new AbortController();
    const onRunAbort = () => controller.abort();
    run.signal.addEventListener('abort', onRunAbort);
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      controller.abort();
    }, timeoutMs);
    try {
      const response = await fetchImpl(requestUrl(endpoint, query, kind), {
        cache: 'no-store',
        signal: controller.signal,
      });
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      const reply = await response.json();
      if (run.signal.aborted || running !== run) throw abortError();
      if (!reply || typeof reply !== 'object' || Array.isArray(reply) || !Array.isArray(reply.results)) {
        throw new Error('Invalid website search response');
      }
      return reply;
    } catch (error) {
      throw timedOut && !run.signal.aborted ? timeoutError(timeoutMs) : error;
    } finally {
      clearTimeout(timer);
      run.signal.removeEventListener('abort', onRunAbort);
    }
  }

  async function search(query, kind = 'all') {
    cancel();
    const controller = new AbortController();
    const run = { signal: controller.signal, abort: () => controller.abort() };
    running = run;
    report('connecting');
    const superseded = () => run.signal.aborted || running !== run;
    try {
      const key = `search:${kind}:${query}`;
      const order = activeEndpoint
        ? [activeEndpoint, ...configured.filter((endpoint) => endpoint !== activeEndpoint)]
        : configured;
      let lastError = null;
      for (const endpoint of order) {
        if (superseded()) throw abortError();
        try {
          const reply = await attempt(run, endpoint, query, kind);
          activeEndpoint = endpoint;
          try {
            cacheWrite?.(key, reply);
          } catch {
            // The cache is only a fallback; a refused write never fails a live reply.
          }
          report('connected');
          return reply;
        } catch (error) {
          if (superseded()) throw abortError();
          lastError = error;
        }
      }
      report('disconnected');
      const entry = cacheRead?.(key);
      if (entry && entry.value && Array.isArray(entry.value.results)) {
        return { ...entry.value, __cachedAt: entry.cachedAt };
      }
      throw lastError ?? new Error('Search service unavailable');
    } finally {
      if (running === run) running = null;
    }
  }

  return { search, cancel };
}
