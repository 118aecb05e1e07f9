import { useEffect } from 'preact/hooks';
import { goToLink, isAuthenticated } from '../account.js';
import { navigate, ROUTE_HOME } from '../router.js';
import { Logo } from './icons.jsx';

export function SignIn({ host }) {
  useEffect(() => {
    let live = true;
    isAuthenticated(host).then((yes) => {
      if (yes && live) navigate(ROUTE_HOME);
    });
    return () => {
      live = false;
    };
  }, [host]);

  return (
    <main class="screen signin">
      <div class="signin-logo">
        <Logo />
      </div>
      <div class="signin-buttons">
        <button class="btn btn-primary btn-login" onClick={() => goToLink(host, 'AuthLink')}>
          Login
        </button>
        <button class="btn btn-secondary" onClick={() => goToLink(host, 'RegisterLink')}>
          Sign up
        </button>
      </div>
    </main>
  );
}
