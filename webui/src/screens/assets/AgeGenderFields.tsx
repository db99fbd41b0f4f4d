import { useTranslation } from 'react-i18next';
import { Field, TextInput } from '../../components/ui';
import type { Gender } from './assetLook';

const GENDERS: { value: Gender; label: string }[] = [
  { value: '男', label: 'wizard.male' },
  { value: '女', label: 'wizard.female' },
];

/** A character's age in years and gender, as the wizard and the editor ask them. */
export function AgeGenderFields({
  age,
  gender,
  onAge,
  onGender,
}: {
  age: string;
  gender: Gender;
  onAge: (age: string) => void;
  onGender: (gender: Gender) => void;
}) {
  const { t } = useTranslation();
  return (
    <div className="grid grid-cols-2 gap-3">
      <Field label={t('wizard.age')}>
        <div className="flex items-center gap-2">
          <TextInput name="asset-age" type="number" min={0} max={200} placeholder="29" value={age} onChange={(e) => onAge(e.target.value)} />
          <span className="text-[12px] text-t3">{t('wizard.ageUnit')}</span>
        </div>
      </Field>
      <div>
        <div className="mb-1.5 text-[12px] font-medium text-t3">{t('wizard.gender')}</div>
        <div className="flex gap-2" data-testid="gender-choice">
          {GENDERS.map((g) => (
            <button
              key={g.value}
              type="button"
              data-gender={g.value}
              onClick={() => onGender(g.value)}
              className={`flex-1 rounded-lg border px-3 py-2 text-[13px] ${g.value === gender ? 'border-accent text-t1' : 'border-line-btn text-t3'}`}
            >
              {t(g.label)}
            </button>
          ))}
        </div>
      </div>
    </div>
  );
}
