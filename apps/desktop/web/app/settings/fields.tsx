// The controls of the settings dialog: a field is a caption, its control and an optional hint;
// a toggle is a check box with caption and hint.

import { useId, type ReactNode } from 'react';

export interface Choice {
  value: string;
  text: string;
}

export function Hint({ children }: { children: ReactNode }) {
  return <p className="hint">{children}</p>;
}

export function SelectField(props: {
  caption: string;
  value: string;
  choices?: readonly Choice[];
  children?: ReactNode;
  hint?: string;
  onChange: (value: string) => void;
}) {
  const id = useId();
  return (
    <div className="field">
      <label className="field-caption" htmlFor={id}>
        {props.caption}
      </label>
      <select id={id} value={props.value} onChange={(e) => props.onChange(e.target.value)}>
        {props.choices?.map((choice) => (
          <option key={choice.value} value={choice.value}>
            {choice.text}
          </option>
        ))}
        {props.children}
      </select>
      {props.hint && <Hint>{props.hint}</Hint>}
    </div>
  );
}

export function SliderField(props: {
  caption: (value: number) => string;
  value: number;
  min: number;
  max: number;
  onChange: (value: number) => void;
}) {
  const id = useId();
  return (
    <div className="field">
      <label className="field-caption" htmlFor={id}>
        {props.caption(props.value)}
      </label>
      <input
        id={id}
        type="range"
        min={props.min}
        max={props.max}
        step={1}
        value={props.value}
        onChange={(e) => props.onChange(Number(e.target.value))}
      />
    </div>
  );
}

export function Toggle(props: {
  caption: string;
  checked: boolean;
  hint?: string;
  onChange: (checked: boolean) => void;
}) {
  return (
    <div className="field toggle">
      <label>
        <input
          type="checkbox"
          checked={props.checked}
          onChange={(e) => props.onChange(e.target.checked)}
        />
        <span className="field-caption">{props.caption}</span>
      </label>
      {props.hint && <Hint>{props.hint}</Hint>}
    </div>
  );
}

export function LinkButton(props: {
  children: ReactNode;
  onClick: () => void;
  label?: string;
  disabled?: boolean;
}) {
  return (
    <button
      type="button"
      className="link"
      aria-label={props.label}
      disabled={props.disabled}
      onClick={props.onClick}
    >
      {props.children}
    </button>
  );
}
