// Talks to `beatline edit`. Every request carries the run's token, which the page reads from
// its own address.
const token = new URLSearchParams(location.search).get('token') || '';

export function withToken(url) {
  return url + (url.includes('?') ? '&' : '?') + 'token=' + encodeURIComponent(token);
}

// The version of project.json the page's document was loaded or saved as; a save names it,
// so the server refuses one made on an older version.
let projectVersion = null;

// Returns {status, data} where data is the parsed JSON answer, or null when the answer is not
// JSON. A network failure gives status 0.
export async function request(method, path, bodyText) {
  const headers = { Authorization: 'Bearer ' + token };
  if (bodyText !== undefined) headers['Content-Type'] = 'application/json';
  if (method === 'PUT' && path === '/api/project') headers['If-Match'] = projectVersion || '*';
  let response;
  try {
    response = await fetch(path, { method, headers, body: bodyText });
  } catch (error) {
    return { status: 0, data: { error: String(error) } };
  }
  if (response.headers.get('ETag')) projectVersion = response.headers.get('ETag');
  let data = null;
  try {
    data = await response.json();
  } catch {
    data = null;
  }
  return { status: response.status, data };
}

// A frame of the production as an object URL, or null when the server could not draw one.
export async function frameUrl(beat, width, height) {
  const path = `/api/frame?beat=${beat}&width=${width}&height=${height}`;
  try {
    const response = await fetch(path, { headers: { Authorization: 'Bearer ' + token } });
    if (!response.ok) return null;
    return URL.createObjectURL(await response.blob());
  } catch {
    return null;
  }
}
