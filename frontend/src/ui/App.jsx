import { ROUTE_HOME, useRoute } from '../router.js';
import { Home } from './Home.jsx';
import { SignIn } from './SignIn.jsx';

export function App({ host }) {
  const route = useRoute();
  return <div class="app">{route === ROUTE_HOME ? <Home host={host} /> : <SignIn host={host} />}</div>;
}
