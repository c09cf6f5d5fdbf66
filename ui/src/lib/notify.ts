import { toast } from 'sonner';

type ToastId = string | number;

/** The window's notifications; the frame mounts the one place they appear. */
export const notify = {
  success: (text: string) => void toast.success(text),
  error: (text: string) => void toast.error(text),
  info: (text: string) => void toast.info(text),
  warning: (text: string) => void toast.warning(text),
  loading: (text: string): ToastId => toast.loading(text),
  dismiss: (id: ToastId) => void toast.dismiss(id),
};
