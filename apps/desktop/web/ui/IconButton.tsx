// A button that shows one icon and names itself to assistive technology by its label.

import type { ButtonHTMLAttributes } from 'react';
import { Icon, type IconName } from './icons';

type ButtonProps = Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'type' | 'children' | 'aria-label'>;

export function IconButton({
  icon,
  label,
  size,
  className,
  ...button
}: ButtonProps & { icon: IconName; label: string; size?: number }) {
  return (
    <button
      type="button"
      className={className ? `icon-button ${className}` : 'icon-button'}
      aria-label={label}
      {...button}
    >
      <Icon name={icon} size={size} />
    </button>
  );
}
