import { describe, expect, it } from 'vitest';
import { emphasisRuns } from './emphasis';

const plain = (text: string) => ({ text, emphasis: false });
const strong = (text: string) => ({ text, emphasis: true });

describe('emphasisRuns', () => {
  it.each([
    [
      'plain words, a starred word, more words, a double-starred phrase',
      'Say it like *this* and then **like that**',
      [plain('Say it like '), strong('this'), plain(' and then '), strong('like that')],
    ],
    ['no marks', 'Just text.', [plain('Just text.')]],
    ['nothing', '', []],
    ['a stray asterisk is removed', 'five * six', [plain('five  six')]],
    [
      'spaced marks still emphasise',
      'five * six ** seven',
      [plain('five '), strong(' six '), plain(' seven')],
    ],
    ['no emphasis across a line break', '*one\ntwo*', [plain('one\ntwo')]],
    ['marks around nothing are dropped', 'a **** b', [plain('a  b')]],
    ['mixed single and double marks', '**bold* end', [strong('bold'), plain(' end')]],
    ['emphasis first and last', '*a* b *c*', [strong('a'), plain(' b '), strong('c')]],
  ])('%s', (_, text, expected) => {
    expect(emphasisRuns(text)).toEqual(expected);
  });
});
