package pelora.tavic.test;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;

import pelora.tavic.NppiRect;
import pelora.tavic.Rararu;
import pelora.tavic.stub.NppStub;

/** Matrices: rows in, rows back out, and the rows NPP fills reach Java. */
class MatrixTest
{
    private static final NppiRect ROI = new NppiRect(0, 0, 8, 8);

    @BeforeEach
    @AfterEach
    void clean()
    {
        NppStub.reset();
    }

    private static double[][] quad()
    {
        return new double[][] {{0, 0}, {8, 0}, {8, 8}, {0, 8}};
    }

    private static byte[] doubles(double... v)
    {
        ByteBuffer b = ByteBuffer.allocate(8 * v.length).order(ByteOrder.nativeOrder());
        for (double d : v) {
            b.putDouble(d);
        }
        return b.array();
    }

    @Test
    void whatNppWritesIntoAMatrixReachesTheRows()
    {
        double[][] coeffs = {{0, 0, 0, 41}, {0, 0, 0, 42}};
        NppStub.poke(2, 0, doubles(1, 2, 3, 4, 5, 6));
        assertEquals(0, Rararu.nppiGetAffineTransformNative(ROI, quad(), coeffs));
        assertArrayEquals(new double[] {1, 2, 3, 41}, coeffs[0], "the element past the counted columns keeps its value");
        assertArrayEquals(new double[] {4, 5, 6, 42}, coeffs[1]);
    }

    @Test
    void oneRowObjectUsedTwiceEndsWithTheLaterRow()
    {
        double[] row = new double[3];
        double[][] coeffs = {row, row};
        NppStub.poke(2, 0, doubles(1, 2, 3, 4, 5, 6));
        assertEquals(0, Rararu.nppiGetAffineTransformNative(ROI, quad(), coeffs));
        assertArrayEquals(new double[] {4, 5, 6}, row);
    }

    @Test
    void oneRowObjectUsedTwiceKeepsTheLaterRowEvenWhereNppChangedOnlyTheEarlier()
    {
        double[] row = {7, 8, 9};
        double[][] coeffs = {row, row};
        NppStub.poke(2, 0, doubles(1, 2, 3));
        assertEquals(0, Rararu.nppiGetAffineTransformNative(ROI, quad(), coeffs));
        assertArrayEquals(new double[] {7, 8, 9}, row);
    }

    @Test
    void shortMatricesAreRefusedBeforeNpp()
    {
        Object[][] cases = {
            {new double[][] {{1, 2, 3}}, Messages.ARRAY_TOO_SHORT},
            {new double[][] {{1, 2, 3}, {4, 5}}, Messages.ARRAY_TOO_SHORT},
            {new double[2][], Messages.NULL_ROW},
        };
        for (Object[] c : cases) {
            RuntimeException e = assertThrows(RuntimeException.class,
                () -> Rararu.nppiGetAffineTransformNative(ROI, quad(), (double[][]) c[0]));
            assertEquals(c[1], e.getMessage());
            assertEquals(0, NppStub.calls().length);
        }
    }

    @Test
    void bitsPassBothWays()
    {
        double nan = Double.longBitsToDouble(0x7ff0000000000123L);
        double[][] q = {{nan, -0.0}, {Double.POSITIVE_INFINITY, 1}, {2, 3}, {4, 5}};
        double[][] coeffs = new double[2][3];
        assertEquals(0, Rararu.nppiGetAffineTransformNative(ROI, q, coeffs));
        assertEquals(0x7ff0000000000123L, Double.doubleToRawLongBits(q[0][0]));
        assertEquals(0x8000000000000000L, Double.doubleToRawLongBits(q[0][1]));
        String call = Catalog.bitsOnly(NppStub.onlyCall());
        assertEquals(true, call.contains("0x7ff0000000000123,0x8000000000000000"), call);
    }
}
