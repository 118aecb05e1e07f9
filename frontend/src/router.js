// A hash router: the route lives in the address's fragment, so loading the start page (which has none) always
// begins at the sign-in screen.
import { useEffect, useState } from 'preact/hooks';

export const ROUTE_SIGN_IN = '/';
export const ROUTE_HOME = '/home';

export function routeOf(hash) {
  const path = String(hash || '').replace(/^#/, '').split('?')[0];
  return path === ROUTE_HOME ? ROUTE_HOME : ROUTE_SIGN_IN;
}

export function navigate(route) {
  window.location.hash = route;
}

export function useRoute() {
  const [route, setRoute] = useState(() => routeOf(window.location.hash));
  useEffect(() => {
    const onChange = () => setRoute(routeOf(window.location.hash));
    window.addEventListener('hashchange', onChange);
    return () => window.removeEventListener('hashchange', onChange);
  }, []);
  return route;
}
