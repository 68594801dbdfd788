// The page's one WebSocket to the program: opens it, says when it is lost,
// and tries again by itself, waiting longer each time (up to 10 s). Before
// trying again it asks whether the session still holds; a restarted
// program has forgotten it, and the page goes back to the log-in.

const MaxBackoffMs = 10000;

export class Connection {
  constructor({ onMessage, onOpen, onLost }) {
    this.onMessage = onMessage;
    this.onOpen = onOpen;
    this.onLost = onLost;
    this.backoff = 500;
    this.socket = null;
  }

  url() {
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    return `${scheme}//${location.host}/ws`;
  }

  open() {
    const socket = new WebSocket(this.url());
    this.socket = socket;
    socket.addEventListener('open', () => {
      this.backoff = 500;
      this.onOpen();
    });
    socket.addEventListener('message', (event) => {
      let message;
      try {
        message = JSON.parse(event.data);
      } catch {
        return;
      }
      this.onMessage(message);
    });
    socket.addEventListener('close', () => {
      if (this.socket !== socket)
        return;
      this.socket = null;
      this.onLost(this.backoff);
      setTimeout(() => this.retry(), this.backoff);
      this.backoff = Math.min(this.backoff * 2, MaxBackoffMs);
    });
  }

  async retry() {
    try {
      const answer = await fetch('/session', { cache: 'no-store', credentials: 'same-origin' });
      if (answer.status === 401) {
        location.assign('/');
        return;
      }
    } catch {
      // still gone: the socket's own failure schedules the next try
    }
    this.open();
  }

  send(message) {
    if (this.socket && this.socket.readyState === WebSocket.OPEN) {
      this.socket.send(JSON.stringify(message));
      return true;
    }
    return false;
  }
}
