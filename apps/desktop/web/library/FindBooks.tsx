// The book finder's place in the library: its head with the way back. The search itself comes
// with the book-discovery work.

import { Icon } from '../ui/icons';

export function FindBooks({ onBack }: { onBack: () => void }) {
  return (
    <div className="library find-books">
      <div className="find-head">
        <button type="button" className="link" onClick={onBack}>
          <Icon name="chevronLeft" size={15} /> Library
        </button>
        <h1>Find books</h1>
      </div>
      <p className="muted">
        Free books from the Internet Archive. Most are scans of printed books, which the app reads
        page by page.
      </p>
    </div>
  );
}
