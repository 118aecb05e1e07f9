import { useEffect, useState } from 'preact/hooks';

// Re-renders the component whenever the store changes.
export function useStore(store) {
  const [state, setState] = useState(store.state);
  useEffect(() => {
    setState(store.state);
    return store.subscribe(setState);
  }, [store]);
  return state;
}

// Builds an object once per mounted component (a model living as long as the screen).
export function useOnce(make) {
  const [value] = useState(make);
  return value;
}
