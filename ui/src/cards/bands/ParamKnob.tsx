import { useSliderParam } from "../../bridge/paramHooks";
import { PARAMS, type SliderId } from "../../bridge/params";
import { positionOf } from "../../bridge/sliderMapping";
import { Knob } from "../../kit/Knob";

export interface ParamKnobProps {
  id: SliderId;
  label: string;
  display(value: number): string;
  /** The value a double-click or Delete returns to. */
  defaultValue: number;
  accent?: string;
  bipolar?: boolean;
  disabled?: boolean;
}

/** A knob bound to one plug-in parameter: every change goes to its relay inside one gesture. */
export function ParamKnob({ id, label, display, defaultValue, accent, bipolar, disabled }: ParamKnobProps) {
  const p = useSliderParam(id);
  const spec = PARAMS[id];
  const defaultNorm = positionOf(defaultValue, { start: p.start, end: p.end, skew: 1 }, spec.mapping);
  return (
    <Knob
      label={label}
      norm={p.norm}
      display={display(p.value)}
      onChange={p.setNorm}
      onDragStart={p.dragStart}
      onDragEnd={p.dragEnd}
      defaultNorm={defaultNorm}
      accent={accent}
      bipolar={bipolar}
      disabled={disabled}
    />
  );
}
