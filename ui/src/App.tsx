import { Toaster } from 'sonner';
import { SnapshotCard } from './components/SnapshotCard';
import { Sidebar } from './components/Sidebar';
import { useTheme } from './hooks/useTheme';

export function App() {
  const [theme, toggleTheme] = useTheme();
  return (
    <div className="flex h-screen overflow-hidden">
      <Sidebar theme={theme} onToggleTheme={toggleTheme} />
      <main className="flex-1 overflow-y-auto p-6">
        <SnapshotCard />
      </main>
      <Toaster position="bottom-right" theme={theme} richColors />
    </div>
  );
}
