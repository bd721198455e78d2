export function App() {
  return (
    <main className="app">
      <img className="app-logo" src="./kestrine-head.png" alt="Quorvell" draggable={false} />
      <h1 className="app-name">Kestrine</h1>
      <p className="app-brand">Quorvell</p>
    </main>
  );
}
