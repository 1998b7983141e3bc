import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.List;
import org.junit.jupiter.api.Test;

/** The process id, by every way the loader may tell it. */
class PelsamorviqueProcessesTest {

    /** What the loader falls back to where ProcessHandle is missing (Java 8) must agree with it. */
    @Test
    void theJava8WaysOfTellingTheProcessIdAgreeWithProcessHandle() {
        long own = ProcessHandle.current().pid();
        assertEquals(List.of(own, own, own, own), List.of(PelsamorviqueProcesses.currentPid(), PelsamorviqueProcesses.pidFromProcessHandle(),
                PelsamorviqueProcesses.pidFromProc(), PelsamorviqueProcesses.pidFromRuntimeName()));
    }
}
