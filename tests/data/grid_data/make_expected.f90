! Expected grid data files for tests/grid_data/test_grid_data_write.cpp, written with the Fortran edit
! descriptors the writers copy: keyword comment lines as A24 ": " A, header and value lines in list form
! (a leading blank, I12 integers, 1PG15.7E2 reals).
! Build and run in this directory: gfortran make_expected.f90 -o /tmp/make_expected && /tmp/make_expected
program make_expected
  implicit none
  call metric_xxyy()
  call corners()
  call v2_utm_int()
contains

  subroutine comments(u, c1, c2)
    integer, intent(in) :: u
    character(*), intent(in) :: c1, c2
    character(24) :: key
    key = 'COMENT1'
    write(u, '(a24,": ",a)') key, comment_text(c1)
    key = 'COMENT2'
    write(u, '(a24,": ",a)') key, comment_text(c2)
    write(u, '(a)') ''
    write(u, '(a)') ''
  end subroutine

  ! A blank comment is written as "No data".
  function comment_text(c) result(t)
    character(*), intent(in) :: c
    character(:), allocatable :: t
    if (len_trim(c) == 0) then
      t = 'No data'
    else
      t = trim(adjustl(c))
    end if
  end function

  ! 2 x 3 metric grid with XX and YY blocks and a real field (WriteGridData_v1).
  subroutine metric_xxyy()
    integer, parameter :: u = 10
    real :: xx(4) = (/0.0, 10.0, 25.0, 45.0/)
    real :: yy(3) = (/0.0, 5.0, 12.5/)
    real :: f(2, 3)
    integer :: i, j
    f(1, :) = (/1.5, 2.25, -99.0/)
    f(2, :) = (/1000.0, 0.125, 12345678.0/)
    open(u, file='v1_metric_xxyy.dat', status='replace', action='write')
    call comments(u, 'Bathymetry filtered by Tavro', '*')
    write(u, '(1x,a,2i12)') 'ILB_IUB    :', 1, 2
    write(u, '(1x,a,2i12)') 'JLB_JUB    :', 1, 3
    write(u, '(1x,a,i12)') 'COORD_TIP  :', 5
    write(u, '(1x,a,2(1PG15.7E2))') 'ORIGIN     :', 100.0, 200.0
    write(u, '(1x,a,1PG15.7E2)') 'GRID_ANGLE :', 0.0
    write(u, '(1x,a,1PG15.7E2)') 'LATITUDE   :', 38.5
    write(u, '(1x,a,1PG15.7E2)') 'LONGITUDE  :', -9.25
    write(u, '(1x,a,1PG15.7E2)') 'FILL_VALUE :', -99.0
    write(u, '(a)') ''
    write(u, '(a)') ''
    write(u, '(1x,a)') '<BeginXX>'
    do j = 1, 4
      write(u, '(1x,1PG15.7E2)') xx(j)
    end do
    write(u, '(1x,a)') '<EndXX>'
    write(u, '(1x,a)') '<BeginYY>'
    do i = 1, 3
      write(u, '(1x,1PG15.7E2)') yy(i)
    end do
    write(u, '(1x,a)') '<EndYY>'
    write(u, '(1x,a)') '<BeginGridData2D>'
    do i = 1, 2
      do j = 1, 3
        write(u, '(1x,1PG15.7E2)') f(i, j)
      end do
    end do
    write(u, '(1x,a)') '<EndGridData2D>'
    close(u)
  end subroutine

  ! 2 x 2 metric grid given by its corners (distorted): a corner block instead of XX and YY, integer field.
  subroutine corners()
    integer, parameter :: u = 11
    integer :: i, j
    open(u, file='v1_corners.dat', status='replace', action='write')
    call comments(u, 'Corner grid', 'written back')
    write(u, '(1x,a,2i12)') 'ILB_IUB    :', 1, 2
    write(u, '(1x,a,2i12)') 'JLB_JUB    :', 1, 2
    write(u, '(1x,a,i12)') 'COORD_TIP  :', 5
    write(u, '(1x,a,2(1PG15.7E2))') 'ORIGIN     :', 0.0, 0.0
    write(u, '(1x,a,1PG15.7E2)') 'GRID_ANGLE :', 0.0
    write(u, '(1x,a,1PG15.7E2)') 'LATITUDE   :', 40.0
    write(u, '(1x,a,1PG15.7E2)') 'LONGITUDE  :', 2.0
    write(u, '(1x,a,1PG15.7E2)') 'FILL_VALUE :', -99.0
    write(u, '(a)') ''
    write(u, '(a)') ''
    write(u, '(1x,a)') '<CornersXY>'
    do i = 1, 3
      do j = 1, 3
        write(u, '(1x,2(1PG15.7E2))') 10.0 * j + 0.5 * i, 7.0 * i + 0.25 * j
      end do
    end do
    write(u, '(1x,a)') '<\CornersXY>'
    write(u, '(1x,a)') '<BeginGridData2D>'
    do i = 1, 2
      do j = 1, 2
        write(u, '(1x,i12)') 10 * i + j
      end do
    end do
    write(u, '(1x,a)') '<EndGridData2D>'
    close(u)
  end subroutine

  ! WriteGridData_v2: UTM zone 31, XX and YY given, no corners, integer field on a 2 x 2 window.
  subroutine v2_utm_int()
    integer, parameter :: u = 12
    integer :: i, j
    open(u, file='v2_utm_int.dat', status='replace', action='write')
    call comments(u, 'Second writer', ' ')
    write(u, '(1x,a,2i12)') 'ILB_IUB                :', 1, 2
    write(u, '(1x,a,2i12)') 'JLB_JUB                :', 1, 2
    write(u, '(1x,a,i12)') 'COORD_TIP              :', 2
    write(u, '(1x,a,i12)') 'ZONE                  :', 31
    write(u, '(1x,a,2(1PG15.7E2))') 'ORIGIN                 :', 500000.0, 4000000.0
    write(u, '(1x,a,1PG15.7E2)') 'GRID_ANGLE             :', 0.0
    write(u, '(1x,a,1PG15.7E2)') 'LATITUDE               :', 36.0
    write(u, '(1x,a,1PG15.7E2)') 'LONGITUDE              :', 3.0
    write(u, '(1x,a,1PG15.7E2)') 'FILL_VALUE             :', -99.0
    write(u, '(a)') ''
    write(u, '(a)') ''
    write(u, '(1x,a)') '<BeginXX>'
    do j = 1, 3
      write(u, '(1x,1PG15.7E2)') 100.0 * (j - 1)
    end do
    write(u, '(1x,a)') '<EndXX>'
    write(u, '(1x,a)') '<BeginYY>'
    do i = 1, 3
      write(u, '(1x,1PG15.7E2)') 200.0 * (i - 1)
    end do
    write(u, '(1x,a)') '<EndYY>'
    write(u, '(a)') ''
    write(u, '(1x,a)') '<BeginGridData2D>'
    do i = 1, 2
      do j = 1, 2
        write(u, '(1x,i12)') 10 * i + j
      end do
    end do
    write(u, '(1x,a)') '<EndGridData2D>'
    close(u)
  end subroutine
end program
