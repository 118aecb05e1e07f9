import { render } from 'preact';
import { windowHost } from './host.js';
import { App } from './ui/App.jsx';
import './style.css';

render(<App host={windowHost} />, document.getElementById('root'));
