import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.util.List;
import org.junit.jupiter.api.Test;

/**
 * The longest byte array the VM allows, about 2^31 bytes, through the real library in a child VM
 * whose heap holds it and its result. Without -Xcheck:jni: its guarded copy of the elements would
 * add another 2 GiB.
 */
class LargestArrayTest {
    @Test
    void longestArrayTheVmAllowsIsFilteredExactly() throws Exception {
        ChildJvm child = ChildJvm.run(List.of("-Xms5g", "-Xmx5g"), LargestArrayChild.class);
        String out = new String(child.stdout, StandardCharsets.UTF_8);
        System.out.print(out);
        assertEquals(0, child.exitCode, out + new String(child.stderr, StandardCharsets.UTF_8));
        assertTrue(out.matches("(?s)length=\\d+ checked=\\d+ wrong=0\\s*"), out);
        long length = Fixtures.field(out, "length");
        // HotSpot's limit is a few bytes below Integer.MAX_VALUE.
        assertTrue(length >= Integer.MAX_VALUE - 8, out);
        assertEquals(Fixtures.TRACE_LINE, child.err());
    }
}
