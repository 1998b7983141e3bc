import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** The noexec probe, from the mount table. */
class PelsamorviqueNoexecTest {
    @TempDir
    Path tmp;

    /** Without a mount table (macOS has no /proc), the noexec probe says no rather than failing the load. */
    @Test
    void withoutAMountTableNoFolderCountsAsNoexec() throws IOException {
        assertFalse(PelsamorviqueNoexec.mountedNoexec(tmp, tmp.resolve("no-mountinfo")));
        // The same folder in a table that says noexec, to show the table is what was read.
        Path mountinfo = Files.writeString(tmp.resolve("mountinfo"),
                "36 25 0:32 / " + tmp.toRealPath() + " rw,nosuid,nodev,noexec shared:1 - tmpfs tmpfs rw\n");
        assertTrue(PelsamorviqueNoexec.mountedNoexec(tmp, mountinfo));
    }
}
