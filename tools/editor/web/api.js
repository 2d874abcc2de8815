// Talks to `beatline edit`. Every request to the API carries the run's token, which the page
// reads from its own address.
const token = new URLSearchParams(location.search).get('token') || '';

export function withToken(url) {
  return url + (url.includes('?') ? '&' : '?') + 'token=' + encodeURIComponent(token);
}

// Returns {status, data, etag} where data is the parsed JSON answer, or null when the answer
// is not JSON. A network failure gives status 0.
export async function request(method, path, bodyText, extraHeaders = {}) {
  const headers = { Authorization: 'Bearer ' + token, ...extraHeaders };
  if (bodyText !== undefined) headers['Content-Type'] = 'application/json';
  let response;
  try {
    response = await fetch(path, { method, headers, body: bodyText });
  } catch (error) {
    return { status: 0, data: { error: String(error) }, etag: null };
  }
  let data = null;
  try {
    data = await response.json();
  } catch {
    data = null;
  }
  return { status: response.status, data, etag: response.headers.get('ETag') };
}

// A frame of the production as an object URL, or {error} with the server's reason.
export async function frameUrl(beat, width, height) {
  const path = `/api/frame?beat=${beat}&width=${width}&height=${height}`;
  try {
    const response = await fetch(path, { headers: { Authorization: 'Bearer ' + token } });
    if (!response.ok) {
      const data = await response.json().catch(() => null);
      return { error: (data && data.error) || `the frame answered ${response.status}` };
    }
    return { url: URL.createObjectURL(await response.blob()) };
  } catch (error) {
    return { error: String(error) };
  }
}
