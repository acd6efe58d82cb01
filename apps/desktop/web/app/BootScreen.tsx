/** Shown until the start-up sequence has ended: the window's background and nothing else. */
export function BootScreen() {
  return <div className="boot-screen" aria-busy="true" />;
}
