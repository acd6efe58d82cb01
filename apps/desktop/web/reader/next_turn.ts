/** Resolves on a later turn of the event loop: long work gives the window a moment between steps. */
export const nextTurn = (): Promise<void> => new Promise((resolve) => setTimeout(resolve, 0));
